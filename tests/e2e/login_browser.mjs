// login_browser.mjs - the login road in headless Chromium, through lighttpd
// serving the built fendra and the real Dovecot: open the login page, log
// in, land on the first page, reload and stay logged in, log out and be
// refused on the next request; a wrong password shows the error page.
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync, copyFileSync, chmodSync } from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';

const peers = process.env.FENDRA_PEERS_DIR;
if (!peers || !process.env.POP_PORT) {
  console.log('SKIP: FENDRA_PEERS_DIR or POP_PORT unset');
  process.exit(0);
}
const src = process.env.FENDRA_SOURCE_DIR;
const require = createRequire(path.join(src, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

async function waitPort(port) {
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

// A web server of this test's own, so its settings file is nobody else's.
const dir = mkdtempSync(path.join(os.tmpdir(), 'fendra-browser-'));
const user = `br${process.pid}`;
execFileSync('bash', [path.join(src, 'scripts/peers.sh'), 'user', peers, user, 'pw-ok'], { stdio: 'ignore' });
for (const d of ['www', 'cgi', 'work', 'templates', 'profile']) mkdirSync(path.join(dir, d));
cpSync(path.join(src, 'templates'), path.join(dir, 'templates'), { recursive: true });
copyFileSync(process.env.FENDRA_BIN, path.join(dir, 'cgi/fendra'));
chmodSync(path.join(dir, 'cgi/fendra'), 0o755);
writeFileSync(path.join(dir, 'cgi/fendra.ini'), [
  `templates ${dir}/templates/marble`, `workarea ${dir}/work`, `tpl_set 1 ${dir}/templates/wml`,
  'pophost 127.0.0.1', `port ${process.env.POP_PORT}`, `log_file ${dir}/fendra.log`, 'debug true', '',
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
const chromiumPath = execFileSync('bash', ['-c', 'command -v chromium || command -v chromium-browser']).toString().trim();
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');

let browser;
try {
  await waitPort(port);
  browser = await chromium.launch({ executablePath: chromiumPath, args });
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const base = `http://127.0.0.1:${port}/cgi-bin/fendra`;

  // a wrong password shows the error page
  await page.goto(base);
  await page.fill('input[name="user"]', user);
  await page.fill('input[name="pass"]', 'pw-wrong');
  await Promise.all([page.waitForNavigation(), page.press('input[name="pass"]', 'Enter')]);
  assert.match(await page.content(), /W14: Login failed, try again/);

  // log in and land on the first page
  await page.goto(base);
  assert.equal(await page.locator('input[name="pass"][type="password"]').count(), 1);
  await page.fill('input[name="user"]', user);
  await page.fill('input[name="pass"]', 'pw-ok');
  await Promise.all([page.waitForNavigation(), page.press('input[name="pass"]', 'Enter')]);
  const landed = await page.content();
  assert.doesNotMatch(landed, /W20|Login failed|Cannot open/);
  const cookies = await page.context().cookies();
  const utok = cookies.find((c) => c.name === 'utok');
  assert.ok(utok && utok.httpOnly && utok.sameSite === 'Lax', JSON.stringify(cookies));

  // later requests carry the session; a reload stays logged in
  await page.goto(`${base}?cmd=check`);
  assert.match(await page.innerText('body'), /^\+OK/);
  await page.reload();
  assert.match(await page.innerText('body'), /^\+OK/);

  // log out, and the next request is refused
  await page.goto(`${base}?cmd=logout`);
  assert.doesNotMatch(await page.content(), /Error processing command/);
  // (the refusal is a page of its own with the reason in its place for errors)
  await page.goto(`${base}?cmd=check`);
  assert.doesNotMatch(await page.innerText('body'), /^\+OK|-ERR/);
  assert.match(await page.title(), /Sign in|Signed out/);
  assert.match(await page.innerText('[role="alert"]'), /\S/);
  assert.deepEqual(errors, []);
  console.log('login road in the browser: ok');
} finally {
  if (browser) await browser.close();
  web.kill();
  rmSync(dir, { recursive: true, force: true });
}
