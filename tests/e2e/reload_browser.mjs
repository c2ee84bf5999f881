// reload_browser.mjs - answers a reload cannot repeat, in headless Chromium
// through lighttpd, Postfix and Dovecot, by the pages' own links and
// buttons: a reload of the page after a send sends nothing more (one
// message arrives), a reload after a move moves nothing twice, and after
// sign-out Back and Reload show the sign-in page with no session.
import { readdirSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, openPage, peersOrSkip, peerUser } from './web_area.js';

const peers = peersOrSkip('POP_PORT', 'SMTP_PORT');
const user = `rl${process.pid}`;
peerUser(user, `pw-${user}`);
const arrived = () => ['new', 'cur'].reduce(
  (n, sub) => n + readdirSync(path.join(peers, 'mail', user, 'Maildir', sub)).length, 0);

const area = await webArea(['pophost 127.0.0.1', `port ${process.env.POP_PORT}`, 'smtphost 127.0.0.1',
  `smtp_port ${process.env.SMTP_PORT}`, 'domain x.example', 'fetch_min 0']);
let browser;
try {
  browser = await launchBrowser();
  const { page, errors } = await openPage(browser);
  const click = async (locator) => Promise.all([page.waitForNavigation(), locator.click()]);
  const rows = () => page.locator('table.messages tbody tr:has(input[type="checkbox"])').count();

  await page.goto(area.base);
  await page.fill('input[name="user"]', user);
  await page.fill('input[name="pass"]', `pw-${user}`);
  await click(page.locator('button[name="login"]'));
  // a new user's welcome page, then the messages
  if (/<title>Welcome - /.test(await page.content())) await click(page.locator('button[name="saveconfig"]'));

  // send one message to oneself, then reload the page that says so
  await click(page.locator('a', { hasText: 'Write' }).first());
  await page.fill('#to', `${user}@x.example`);
  await page.fill('#subject', 'Only once');
  await page.fill('#message', 'one copy');
  const [sent] = await click(page.locator('button[name="send"]'));
  assert.equal(sent.request().method(), 'GET', 'the page after a send is the GET of a redirect');
  assert.match(await page.content(), /Message sent/);
  await page.reload();
  assert.match(await page.content(), /Message sent/);
  for (let t = 0; arrived() < 1; t++) {
    assert.ok(t < 150, 'the message did not arrive');
    await new Promise((r) => setTimeout(r, 100));
  }
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(arrived(), 1, 'a reload sent the message again');

  // fetch it, move it to the trash, reload the page after the move
  await click(page.locator('a', { hasText: 'Back to your messages' }));
  await click(page.locator('a', { hasText: 'Check for new mail' }).first());
  assert.equal(await rows(), 1, await page.content());
  await page.locator('table.messages tbody input[type="checkbox"]').first().check();
  await page.selectOption('#dstfld', { label: 'Trash Can' });
  await click(page.locator('button[name="movesel"]'));
  assert.equal(await rows(), 0);
  await page.reload();
  assert.equal(await rows(), 0);
  await page.selectOption('#openfld', { label: 'Trash Can' });
  await click(page.locator('button[name="switch"]'));
  assert.equal(await rows(), 1, 'a reload moved the message twice');

  // sign out and in again by the form (the page before the sign-out is then
  // the one a login answered), out again: Back and Reload ask the program
  // again, which signs nobody in
  await click(page.locator('a[href*="cmd=logout"]').first());
  await click(page.locator('a', { hasText: 'Sign in again' }));
  await page.fill('input[name="user"]', user);
  await page.fill('input[name="pass"]', `pw-${user}`);
  const [signedIn] = await click(page.locator('button[name="login"]'));
  assert.equal(signedIn.request().method(), 'GET', 'the page after a login is the GET of a redirect');
  await click(page.locator('a[href*="cmd=logout"]').first());
  assert.match(await page.title(), /Signed out/);
  for (const [what, go] of [['back', () => page.goBack()], ['reload', () => page.reload()]]) {
    await go();
    const text = await page.content();
    assert.match(await page.innerText('body'), /signed out|Sign in/i, `${what}: ${text}`);
    assert.doesNotMatch(text, /cmd=checknew|Only once/, what);
  }
  await page.goto(`${area.base}?cmd=check`);
  assert.doesNotMatch(await page.innerText('body'), /^\+OK/);
  assert.deepEqual(errors, []);
  console.log('reloads after a send, a move and a sign-out repeat nothing: ok');
} finally {
  if (browser) await browser.close();
  area.stop();
}
