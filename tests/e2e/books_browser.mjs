// books_browser.mjs - address books and settings in headless Chromium: a
// user logs in through lighttpd, opens Addresses from the menu, saves a book
// with an alias and finds it again, then sets the page size on the Settings
// page and sees the message list follow.
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, peersOrSkip, peerUser, peerDrop } from './web_area.js';

peersOrSkip('POP_PORT');
const area = await webArea(['pophost 127.0.0.1', `port ${process.env.POP_PORT}`, 'use_page_size true']);
rmSync(path.join(area.dir, 'templates/marble/newuser.tpl'));
const user = `bk${process.pid}`;
peerUser(user, 'pw-ok');
for (let n = 1; n <= 8; n++) {
  const file = path.join(area.dir, `m${n}.eml`);
  writeFileSync(file, [`Message-ID: <bk${n}.${process.pid}@x.example>`, 'From: bob@x.example',
    'To: ann@x.example', `Subject: Note ${n}`, '', 'text', ''].join('\r\n'));
  peerDrop(user, file);
}

let browser;
try {
  browser = await launchBrowser();
  const page = await (await browser.newContext()).newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`script error: ${e}`));
  await page.goto(area.base);
  await page.fill('input[name="user"]', user);
  await page.fill('input[name="pass"]', 'pw-ok');
  await Promise.all([page.waitForNavigation(), page.press('input[name="pass"]', 'Enter')]);

  // a book with an alias, saved and shown again
  await Promise.all([page.waitForNavigation(), page.click('header.bar a:has-text("Addresses")')]);
  assert.match(await page.locator('h1').innerText(), /Addresses/);
  await page.fill('input[name="abook_edit"]', 'friends');
  await page.fill('textarea[name="abook"]', 'pal = Pal <pal@x.example>\n<b>x</b>@x.example');
  await Promise.all([page.waitForNavigation(), page.click('button[name="pick_set"] >> nth=0')]);
  assert.equal(await page.inputValue('input[name="abook_edit"]'), 'friends');
  const book = await page.inputValue('textarea[name="abook"]');
  assert.match(book, /pal = Pal <pal@x\.example>/);
  assert.match(book, /<b>x<\/b>@x\.example/);  // shown as text

  // the page size on the settings page, then the list
  await Promise.all([page.waitForNavigation(), page.click('header.bar a:has-text("Settings")')]);
  await page.fill('input[name="page_size"]', '3');
  await Promise.all([page.waitForNavigation(), page.click('button[name="saveconfig"]')]);
  await Promise.all([page.waitForNavigation(), page.click('header.bar a:has-text("Messages")')]);
  assert.equal(await page.locator('table.messages tbody tr').count(), 3, await page.content());
  assert.deepEqual(problems, []);
  console.log('address books and settings in the browser: ok');
} finally {
  if (browser) await browser.close();
  area.stop();
}
