// list_browser.mjs - the message list in headless Chromium: a user with mail
// on Dovecot logs in through lighttpd and finds the list of their mail,
// newest first, unread and attachment marks, a hostile subject shown as
// text, the older page and back, the folder page; at 1280 and 360 pixels
// wide with no failed request, no script error and nothing wider than the
// screen.
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, peersOrSkip, peerUser, peerDrop } from './web_area.js';

peersOrSkip('POP_PORT');
const area = await webArea(['pophost 127.0.0.1', `port ${process.env.POP_PORT}`, 'use_page_size true',
  'debug true']);
// The welcome page of a first login is another test's subject: without it
// the login lands on the list.
rmSync(path.join(area.dir, 'templates/marble/newuser.tpl'));
const work = area.dir;

// A mailbox of 14 messages: a multipart one with an attachment, one whose
// subject and sender hold markup, a long subject, and plain ones.
const user = `lb${process.pid}`;
peerUser(user, 'pw-ok');
function drop(n, headers, body) {
  const file = path.join(work, `msg${n}.eml`);
  const date = new Date(Date.UTC(2026, 0, 1, 8, n)).toUTCString().replace('GMT', '+0000');
  writeFileSync(file, [`Message-ID: <e2e${n}.${process.pid}@x.example>`, `Date: ${date}`,
    'To: ann@x.example', ...headers, '', ...body, ''].join('\r\n'));
  peerDrop(user, file);
}
for (let n = 1; n <= 14; n++) {
  if (n === 13) {
    drop(n, ['From: "Eve <script>" <eve@x.example>', 'Subject: <script>alert(13)</script> hello'], ['hi']);
  } else if (n === 14) {
    drop(n, ['From: Carol <carol@x.example>', 'Subject: Report with attachment', 'MIME-Version: 1.0',
      'Content-Type: multipart/mixed; boundary="b1"'],
    ['--b1', 'Content-Type: text/plain', '', 'see the file', '--b1',
      'Content-Type: application/octet-stream; name="r.bin"', 'Content-Transfer-Encoding: base64', '',
      'AAECAwQFBgcICQ==', '--b1--']);
  } else if (n === 12) {
    drop(n, ['From: bob@x.example', `Subject: ${'A rather long subject line that goes on '.repeat(4)}`], ['x']);
  } else {
    drop(n, [`From: Bob Example <bob@x.example>`, `Subject: Plain message ${n}`], ['text']);
  }
}

// fits - nothing on the page is wider than the screen
async function fits(page, width) {
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(wide <= width, `page is ${wide}px wide on a ${width}px screen`);
}

let browser;
try {
  browser = await launchBrowser();
  const url = area.base;
  for (const viewport of [{ width: 1280, height: 800 }, { width: 360, height: 640 }]) {
    const context = await browser.newContext({ viewport });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(`script error: ${e}`));
    page.on('dialog', (d) => { problems.push(`dialog: ${d.message()}`); d.dismiss(); });
    page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
    page.on('response', (r) => { if (r.status() >= 400) problems.push(`${r.status()} ${r.url()}`); });

    await page.goto(url);
    await page.fill('input[name="user"]', user);
    await page.fill('input[name="pass"]', 'pw-ok');
    await Promise.all([page.waitForNavigation(), page.press('input[name="pass"]', 'Enter')]);
    let html = await page.content();
    assert.doesNotMatch(html, /%%|Include file missing|Cannot open|W14/, html);

    // the first page: 10 rows, newest first, with their marks
    const rows = page.locator('table.messages tbody tr');
    assert.equal(await rows.count(), 10, html);
    assert.match(await rows.nth(0).innerText(), /Carol/);
    assert.match(await rows.nth(0).innerText(), /Report with attachment/);
    assert.equal(await rows.nth(0).locator('.att1').count(), 1);
    assert.equal(await page.locator('tr.read0').count(), 10);
    const hostile = rows.nth(1);
    assert.match(await hostile.locator('td.subject').innerText(), /<script>alert\(13\)<\/script> hello/);
    assert.match(await hostile.locator('td.from').innerText(), /Eve <script>/);
    assert.match(await page.locator('main').innerText(), /14 messages, 14 unread/);
    assert.match(await page.locator('.pager').innerText(), /Page 1 of 2/);
    await fits(page, viewport.width);

    // the older page and back
    await Promise.all([page.waitForNavigation(), page.click('.pager a[rel="next"]')]);
    assert.equal(await rows.count(), 4);
    assert.match(await page.locator('.pager').innerText(), /Page 2 of 2/);
    assert.match(await rows.nth(3).innerText(), /Plain message 1\b/);
    await fits(page, viewport.width);
    await Promise.all([page.waitForNavigation(), page.click('.pager a[rel="prev"]')]);
    assert.equal(await rows.count(), 10);

    // the folder page
    await Promise.all([page.waitForNavigation(), page.click('button[name="fld_manage"]')]);
    html = await page.content();
    assert.match(await page.locator('h1').innerText(), /Folders/, html);
    assert.match(await page.locator('table.folders tbody').innerText(), /New Mail\s+14/);
    await fits(page, viewport.width);
    await Promise.all([page.waitForNavigation(), page.click('header.bar a:has-text("Messages")')]);
    assert.equal(await rows.count(), 10);

    assert.deepEqual(problems, []);
    await context.close();
  }
  console.log('message list in the browser: ok');
} finally {
  if (browser) await browser.close();
  area.stop();
}
