// auto_login_browser.mjs - a user handed over to a second installation in
// headless Chromium, through lighttpd and the real Dovecot: the first
// installation's list page carries the installation's own link to the
// hand-over (as an administrator adds it to the templates); clicking it
// redirects the browser to the second installation, which logs the user in
// from the pass file without asking for the password, and the session goes
// on there. The pass file is gone afterwards, and the same redirect once
// more logs nobody in.
import { execFileSync } from 'node:child_process';
import { appendFileSync, copyFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, peersOrSkip, peerUser } from './web_area.js';

peersOrSkip('POP_PORT');
const user = `al${process.pid}`;
peerUser(user, 'pw-ok');
const pop = ['pophost 127.0.0.1', `port ${process.env.POP_PORT}`];
const area = await webArea(pop);

// The second installation: a program of its own beside the first, with its
// own settings file and work area, where the pass files go.
const other = path.join(area.dir, 'cgi/other');
const otherWork = path.join(area.dir, 'other-work');
mkdirSync(other);
mkdirSync(otherWork);
copyFileSync(path.join(area.dir, 'cgi/fendra'), path.join(other, 'fendra'));
execFileSync('chmod', ['755', path.join(other, 'fendra')]);
writeFileSync(path.join(other, 'fendra.ini'), [
  `templates ${area.dir}/templates/marble`, `workarea ${otherWork}`, ...pop, '',
].join('\n'));
appendFileSync(path.join(area.dir, 'cgi/fendra.ini'),
  `auto_login 1 $(server)/cgi-bin/other/fendra ${otherWork}\n`);
// the installation's link to the hand-over, on its list page
const listTpl = path.join(area.dir, 'templates/marble/list.tpl');
writeFileSync(listTpl, readFileSync(listTpl, 'utf8').replace('</body>',
  '<a id="handover" href="%%action%%?cmd=send_auto_login&amp;n=1&amp;utoken=%%utoken%%">Other mail</a>\n</body>'));

let browser;
try {
  browser = await launchBrowser();
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));

  // past the new user's welcome form, as a user goes on from it
  async function pastWelcome() {
    if (await page.$('button[name="saveconfig"]'))
      await Promise.all([page.waitForNavigation(), page.click('button[name="saveconfig"]')]);
  }
  // log in at the first installation; the list follows the welcome form
  await page.goto(`${area.base}?cmd=flogin`);
  await page.fill('input[name="user"]', user);
  await page.fill('input[name="pass"]', 'pw-ok');
  await Promise.all([page.waitForNavigation(), page.click('button[name="login"]')]);
  await pastWelcome();
  assert.ok(await page.$('#handover'), await page.content());

  // the hand-over: the browser ends up at the second installation, logged in
  const redirects = [];
  page.on('response', (r) => { if (r.status() >= 300 && r.status() < 400) redirects.push(r.headers().location); });
  const [landed] = await Promise.all([page.waitForNavigation(), page.click('#handover')]);
  assert.equal(redirects.length, 1, JSON.stringify(redirects));
  const target = redirects[0];
  assert.match(target, new RegExp(`^${area.base.replace(/fendra$/, 'other/fendra')}\\?cmd=auto_login&user=${user}&pass_file=pf_[A-Za-z0-9]{6}&&$`));
  assert.equal(landed.status(), 200);
  const text = await landed.text();
  assert.doesNotMatch(text, /<title>Sign in - /, text.slice(0, 400));
  assert.match(page.url(), /\/cgi-bin\/other\/fendra/);
  assert.deepEqual(readdirSync(otherWork).filter((f) => f.startsWith('pf_')), []);
  assert.ok(readdirSync(otherWork).some((f) => f.startsWith('u_')), 'the user has a directory there');
  // the session goes on at the second installation: a new user there too
  assert.match(await page.title(), /^Welcome - /);
  await pastWelcome();
  assert.match(page.url(), /\/cgi-bin\/other\/fendra/);
  const [checked] = await Promise.all([page.waitForNavigation(), page.click('a[href*="cmd=checknew"]')]);
  assert.equal(checked.status(), 200);
  assert.match(await checked.text(), /cmd=logout/);
  assert.ok(await page.$('#handover'), 'the list page of the second installation');

  // the same redirect again: the pass file served once
  const fresh = await browser.newContext();
  const again = await fresh.newPage();
  await again.goto(target);
  assert.match(await again.title(), /^Sign in - /);
  await fresh.close();

  assert.deepEqual(errors, []);
  console.log('hand-over to another installation in the browser: ok');
} finally {
  if (browser) await browser.close();
  area.stop();
}
