// spell_browser.mjs - the spell check in headless Chromium: a user logs in
// through lighttpd, writes a message with a misspelt word, checks its
// spelling from the compose page, picks a suggestion, goes back to the
// compose page and sends; Postfix delivers the corrected text.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, openPage, peersOrSkip, peerUser } from './web_area.js';

const peers = peersOrSkip('POP_PORT', 'SMTP_PORT');
const src = process.env.FENDRA_SOURCE_DIR;
const area = await webArea(['pophost 127.0.0.1', `port ${process.env.POP_PORT}`, 'smtphost 127.0.0.1',
  `smtp_port ${process.env.SMTP_PORT}`, 'domain x.example', 'debug true']);
// the list page follows the login at once
rmSync(path.join(area.dir, 'templates/marble/newuser.tpl'));
execFileSync('bash', [path.join(src, 'scripts/words.sh'), path.join(area.dir, 'templates/marble/words.dat')]);
const user = `sp${process.pid}`, to = `spr${process.pid}`;
for (const u of [user, to]) {
  peerUser(u, 'pw-ok');
}
const browser = await launchBrowser();
try {
  const { page, errors } = await openPage(browser);
  await page.goto(area.base);
  await page.fill('input[name="user"]', user);
  await page.fill('input[name="pass"]', 'pw-ok');
  await Promise.all([page.waitForNavigation(), page.press('input[name="pass"]', 'Enter')]);
  await Promise.all([page.waitForNavigation(), page.locator('header a', { hasText: 'Write' }).click()]);
  await page.fill('input[name="to"]', `${to}@x.example`);
  await page.fill('input[name="subject"]', 'Spelling');
  await page.fill('textarea[name="message"]', 'Teh cat sat on the mat.');
  await Promise.all([page.waitForNavigation(), page.locator('button[name="spell_check"]').click()]);
  assert.match(await page.locator('h1').innerText(), /Spelling/);
  const links = page.locator('pre.spell a');
  assert.equal(await links.count(), 1);
  assert.equal(await links.first().innerText(), 'Teh');
  await Promise.all([page.waitForNavigation(), links.first().click()]);
  const options = await page.locator('select[name="altword"] option').allInnerTexts();
  assert.ok(options.includes('the') || options.length > 0, `suggestions: ${options}`);
  await page.fill('input[name="spell_value"]', 'the');
  await Promise.all([page.waitForNavigation(), page.locator('button[name="spell_set"]').click()]);
  assert.match(await page.locator('pre.spell').innerText(), /^The cat sat on the mat\./);
  await Promise.all([page.waitForNavigation(), page.locator('button[name="spell_done"]').click()]);
  assert.equal(await page.inputValue('input[name="to"]'), `${to}@x.example`);
  assert.equal(await page.inputValue('input[name="subject"]'), 'Spelling');
  assert.match(await page.inputValue('textarea[name="message"]'), /^The cat sat on the mat\./);
  await Promise.all([page.waitForNavigation(), page.locator('button[name="send"]').click()]);
  const maildir = path.join(peers, 'mail', to, 'Maildir', 'new');
  let text = '';
  for (let i = 0; i < 100 && !text; i++) {
    try {
      const files = readdirSync(maildir);
      if (files.length) text = readFileSync(path.join(maildir, files[0]), 'utf8');
    } catch { /* not yet delivered */ }
    if (!text) await new Promise((r) => setTimeout(r, 100));
  }
  assert.match(text, /Subject: Spelling/);
  assert.match(text, /The cat sat on the mat\./);
  assert.doesNotMatch(text, /Teh/);
  assert.deepEqual(errors, []);
  console.log('ok: spell check, fix and send');
} finally {
  await browser.close();
  area.stop();
}
