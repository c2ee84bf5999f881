// browser.mjs - what the browser tests share: the program served by the
// test run's lighttpd under a name of the test's own, and headless Chromium
//
//   const s = servedOrSkip('name', ['setting value', ...])
//                     the program as /cgi-bin/NAME with a settings file of
//                     its own (`workarea` and `log_file` in s.work added);
//                     ends the test as skipped outside a test run
//   s.url, s.program  its URL and its path on the server
//   await launchChromium()   Debian's chromium, headless, never downloaded
//   s.cleanup()       removes the program, its settings and work area
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

export const src = process.env.FENDRA_SOURCE_DIR;

// servedOrSkip - the served copy of the program, or a skipped test
export function servedOrSkip(name, settings) {
  const peers = process.env.FENDRA_PEERS_DIR;
  if (!peers || !process.env.HTTP_PORT) {
    console.log('SKIP: FENDRA_PEERS_DIR or HTTP_PORT unset');
    process.exit(0);
  }
  const cgi = path.join(peers, 'cgi');
  const work = mkdtempSync(path.join(os.tmpdir(), `fendra-${name}-e2e-`));
  copyFileSync(path.join(cgi, 'fendra'), path.join(cgi, name));
  chmodSync(path.join(cgi, name), 0o755);
  chmodSync(work, 0o777);
  writeFileSync(path.join(cgi, `${name}.ini`),
    [...settings, `workarea ${work}`, `log_file ${work}/fendra.log`, ''].join('\n'));
  const program = `/cgi-bin/${name}`;
  return {
    work, program, url: `http://127.0.0.1:${process.env.HTTP_PORT}${program}`,
    cleanup() {
      for (const f of [name, `${name}.ini`]) rmSync(path.join(cgi, f), { force: true });
      rmSync(work, { recursive: true, force: true });
    },
  };
}

// launchChromium - headless Chromium driven by playwright-core
export async function launchChromium() {
  const require = createRequire(path.join(src, 'tests/e2e/package.json'));
  const { chromium } = require('playwright-core');
  const executablePath = execFileSync('bash', ['-c', 'command -v chromium || command -v chromium-browser'])
    .toString().trim();
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath, args });
}
