// login_browser.mjs - the login road in headless Chromium, through lighttpd
// serving the built fendra and the real Dovecot: open the login page, log
// in, land on the first page, reload and stay logged in, log out and be
// refused on the next request; a wrong password shows the error page.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, openPage } from './web_area.js';

const peers = process.env.FENDRA_PEERS_DIR;
if (!peers || !process.env.POP_PORT) {
  console.log('SKIP: FENDRA_PEERS_DIR or POP_PORT unset');
  process.exit(0);
}
const src = process.env.FENDRA_SOURCE_DIR;

// A web server of this test's own, so its settings file is nobody else's.
const user = `br${process.pid}`;
execFileSync('bash', [path.join(src, 'scripts/peers.sh'), 'user', peers, user, 'pw-ok'], { stdio: 'ignore' });
const area = await webArea(['pophost 127.0.0.1', `port ${process.env.POP_PORT}`, 'debug true']);

let browser;
try {
  browser = await launchBrowser();
  const { page, errors } = await openPage(browser);
  const base = area.base;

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
  await page.goto(`${base}?cmd=check`);
  assert.match(await page.innerText('body'), /-ERR/);
  assert.doesNotMatch(await page.innerText('body'), /^\+OK/);
  assert.deepEqual(errors, []);
  console.log('login road in the browser: ok');
} finally {
  if (browser) await browser.close();
  area.stop();
}
