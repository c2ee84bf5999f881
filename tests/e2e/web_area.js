// web_area.js - a web server of a browser test's own: lighttpd serving a
// copy of the built fendra with its own settings file, work area and
// templates, and Debian's chromium driven by playwright-core.
//   const area = await webArea(['pophost 127.0.0.1', ...]);
//   area.base      the program's URL;  area.dir  the area on disk
//   const browser = await launchBrowser();
//   const { page, errors } = await openPage(browser);  errors: page errors
//   const problems = watchPage(page, origin)  script errors, dialogs and
//                  outside requests of the page, as texts
//   area.stop()    lighttpd ended and the area removed
//   const peers = peersOrSkip('POP_PORT', ...);  the peers' directory; the
//                  test ends as skipped without the peers or those ports
//   peerUser(name, pass)   a mail account on the peers
//   peerDrop(name, file)   a message file into that account's mailbox
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync, copyFileSync, chmodSync } from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export function peersOrSkip(...ports) {
  const missing = ['FENDRA_PEERS_DIR', ...ports].filter((n) => !process.env[n]);
  if (missing.length) {
    console.log(`SKIP: ${missing.join(', ')} unset`);
    process.exit(0);
  }
  return process.env.FENDRA_PEERS_DIR;
}

// peersCall - one command of the peers script
function peersCall(command, ...args) {
  return execFileSync('bash', [path.join(process.env.FENDRA_SOURCE_DIR, 'scripts/peers.sh'), command,
    process.env.FENDRA_PEERS_DIR, ...args], command === 'user' ? { stdio: 'ignore' } : {});
}
export function peerUser(name, pass) { peersCall('user', name, pass); }
export function peerDrop(name, file) { return peersCall('drop', name, file); }

export function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

export async function waitPort(port) {
  for (let i = 0; i < 100; i++) {
    const ok = await new Promise((resolve) => {
      const c = net.connect(port, '127.0.0.1', () => { c.end(); resolve(true); });
      c.on('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`port ${port} did not open`);
}

export async function webArea(iniLines) {
  const src = process.env.FENDRA_SOURCE_DIR;
  const dir = mkdtempSync(path.join(os.tmpdir(), 'fendra-web-'));
  for (const d of ['www', 'cgi', 'work', 'templates']) mkdirSync(path.join(dir, d));
  cpSync(path.join(src, 'templates'), path.join(dir, 'templates'), { recursive: true });
  copyFileSync(process.env.FENDRA_BIN, path.join(dir, 'cgi/fendra'));
  chmodSync(path.join(dir, 'cgi/fendra'), 0o755);
  writeFileSync(path.join(dir, 'cgi/fendra.ini'), [
    `templates ${dir}/templates/marble`, `workarea ${dir}/work`, `tpl_set 1 ${dir}/templates/wml`,
    `log_file ${dir}/fendra.log`, ...iniLines, '',
  ].join('\n'));
  const port = await freePort();
  writeFileSync(path.join(dir, 'lighttpd.conf'), `
server.port = ${port}
server.bind = "127.0.0.1"
server.document-root = "${dir}/www"
server.errorlog = "${dir}/lighttpd.log"
server.modules += ("mod_cgi", "mod_alias")
alias.url = ("/cgi-bin/" => "${dir}/cgi/")
$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("" => "") }
`);
  const web = spawn('lighttpd', ['-D', '-f', path.join(dir, 'lighttpd.conf')], { stdio: 'ignore' });
  await waitPort(port);
  return {
    dir,
    base: `http://127.0.0.1:${port}/cgi-bin/fendra`,
    // CGI processes that lighttpd started may still be finishing their
    // writes when it ends: the removal tries again while the tree changes
    stop() { web.kill(); rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }); },
  };
}

export async function launchBrowser() {
  const src = process.env.FENDRA_SOURCE_DIR;
  const require = createRequire(path.join(src, 'tests/e2e/package.json'));
  const { chromium } = require('playwright-core');
  const chromiumPath = execFileSync('bash', ['-c', 'command -v chromium || command -v chromium-browser']).toString().trim();
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumPath, args });
}

// watchPage - the page's script errors, dialogs and requests to anywhere
// but the server itself, collected as texts (the array returned)
export function watchPage(page, origin) {
  const problems = [];
  page.on('pageerror', (e) => problems.push(`script error: ${e}`));
  page.on('dialog', (d) => { problems.push(`dialog: ${d.message()}`); d.dismiss(); });
  page.on('request', (r) => {
    const u = r.url();
    if (!u.startsWith(origin) && !u.startsWith('data:')) problems.push(`outside request: ${u}`);
  });
  return problems;
}

// pageProblems - what a page (each of its frames) holds that it must not:
// elements of `banned` (a selector), event handlers, autofocus, and links
// or form targets outside the program
export async function pageProblems(page, origin, banned = 'script, svg, iframe:not([src^="/"])') {
  const bad = [];
  for (const frame of page.frames()) {
    bad.push(...await frame.evaluate(([origin, banned]) => {
      const out = [];
      if (document.querySelectorAll(banned).length) out.push(`an element of ${banned}`);
      for (const el of document.querySelectorAll('*')) {
        for (const a of el.attributes) {
          if (a.name.startsWith('on')) out.push(`<${el.tagName.toLowerCase()} ${a.name}>`);
          if (a.name === 'autofocus') out.push(`<${el.tagName.toLowerCase()} autofocus>`);
          if (['href', 'src', 'action', 'formaction'].includes(a.name)) {
            const u = new URL(a.value, document.baseURI);
            // the product's own page, as the templates link it
            const own = u.origin === origin || u.href === 'https://pelmora.example/';
            if (!own && u.protocol !== 'mailto:' && u.protocol !== 'data:') out.push(`${a.name}=${a.value}`);
          }
        }
      }
      return out;
    }, [origin, banned]));
  }
  return bad;
}

export async function openPage(browser) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  return { page, errors };
}

// wmlLogin - a login through the WML login deck's own form (its post
// address and time code), then the list deck it leads to, as its text
export async function wmlLogin(wml, wmlBase, user, pass) {
  const loginDeck = await (await wml.get(wmlBase)).text();
  const action = loginDeck.match(/<go href="([^"]*)" method="post">/)[1].replace(/&amp;/g, '&');
  const tcode = loginDeck.match(/name="tcode" value="([^"]*)"/)[1];
  await wml.post(new URL(action, wmlBase).href, {
    form: { cmd: 'login', tcode, checknew: 'true', user, pass, pophost: '' },
  });
  return (await wml.get(`${wmlBase}?cmd=list`)).text();
}
