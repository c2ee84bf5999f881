// day_browser.mjs - a user's day with the distributed settings and pages, in
// headless Chromium through lighttpd, Dovecot and Postfix, at 1280 and 360
// pixels, by the pages' own links and buttons only: sign in (the welcome
// page's list already holds the mail), page through the list, open a
// message, answer it with an address from the address book, a filter rule
// that files the answer when it arrives, delete to the trash and empty it,
// settings saved with the page saying so, sign out and in again with the
// read and replied marks kept. A text file and the message source open in
// a tab beside the message; the done page leads back. Every page of the
// session has the one navigation bar, no script error, no failed request
// and nothing wider than the screen.
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, peersOrSkip, peerUser, peerDrop } from './web_area.js';

peersOrSkip('POP_PORT', 'SMTP_PORT');
const src = process.env.FENDRA_SOURCE_DIR;
// the distributed settings, and this machine's servers
const dist = readFileSync(path.join(src, 'setup/dist/fendra.ini'), 'utf8').split('\n');
const area = await webArea([...dist, 'pophost 127.0.0.1', `port ${process.env.POP_PORT}`, 'smtphost 127.0.0.1',
  `smtp_port ${process.env.SMTP_PORT}`, 'domain x.example', 'fetch_min 0']);

const NAV = ['Messages', 'Write', 'Addresses', 'Settings', 'Help', 'Sign out'];

// A mailbox of 12 plain messages, the newest from Bob.
function mailbox(user) {
  peerUser(user, 'pw-day');
  for (let n = 1; n <= 12; n++) {
    const file = path.join(area.dir, `${user}-${n}.eml`);
    const date = new Date(Date.UTC(2026, 0, 2, 8, n)).toUTCString().replace('GMT', '+0000');
    // the newest carries a text file
    const body = n < 12 ? [`Text of message ${n}.`] : ['MIME-Version: 1.0',
      'Content-Type: multipart/mixed; boundary="day"', '', '--day', 'Content-Type: text/plain', '',
      `Text of message ${n}.`, '--day', 'Content-Type: text/plain; name="notes.txt"',
      'Content-Disposition: attachment; filename="notes.txt"', '', 'The notes of the day.', '--day--'];
    writeFileSync(file, [`Message-ID: <day${n}.${user}@x.example>`, `Date: ${date}`,
      `From: Bob Example <bob${n}@x.example>`, `To: ${user}@x.example`, `Subject: Day message ${n}`,
      ...(n < 12 ? [''] : []), ...body, ''].join('\r\n'));
    peerDrop(user, file);
  }
}

let browser;
try {
  browser = await launchBrowser();
  for (const viewport of [{ width: 1280, height: 800 }, { width: 360, height: 640 }]) {
    const user = `day${viewport.width}x${process.pid}`;
    mailbox(user);
    const context = await browser.newContext({ viewport });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(`script error: ${e}`));
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
    page.on('dialog', (d) => { problems.push(`dialog: ${d.message()}`); d.dismiss(); });
    page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
    page.on('response', (r) => { if (r.status() >= 400) problems.push(`${r.status()} ${r.url()}`); });

    // check - a page of the session: whole, the one bar, fits the screen
    const check = async (what, bar = true) => {
      const html = await page.content();
      assert.doesNotMatch(html, /%%|Include file missing|Cannot open/, `${what}\n${html}`);
      if (bar) {
        const links = await page.locator('header.bar nav a').allInnerTexts();
        assert.deepEqual(links.map((t) => t.trim()), NAV, what);
      }
      const wide = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(wide <= viewport.width, `${what}: ${wide}px wide on a ${viewport.width}px screen`);
    };
    const click = async (locator) => Promise.all([page.waitForNavigation(), locator.click()]);
    const nav = (name) => click(page.locator('header.bar nav a', { hasText: name }));
    const rows = page.locator('table.messages tbody tr');
    const signIn = async () => {
      await page.goto(area.base);
      await page.fill('#user', user);
      await page.fill('#pass', 'pw-day');
      await click(page.locator('button[name="login"]'));
    };
    const openFolder = async (name) => {
      await page.locator('#openfld').selectOption({ label: name });
      await click(page.locator('button[name="switch"]'));
      assert.equal(await page.locator('h1').innerText(), name);
    };

    // sign in: the welcome page, and its list holds the mail
    await signIn();
    await check('welcome', false);
    await click(page.locator('button[name="saveconfig"]'));
    await check('first list');
    assert.equal(await rows.count(), 10);
    assert.match(await page.locator('main').innerText(), /12 messages, 12 unread/);
    assert.match(await page.locator('.pager').innerText(), /Page 1 of 2/);
    assert.match(await page.locator('main').innerText(), /Newest arrival first/);
    // the newest row marks its attachment with a drawn mark, not a glyph
    // that needs an emoji font; the row's checkbox is a finger's size
    const mark = rows.nth(0).locator('.marks .att1');
    assert.equal(await mark.count(), 1);
    assert.doesNotMatch(await mark.evaluate((m) => m.textContent + getComputedStyle(m, '::before').content),
      /\u{1F4CE}/u);
    assert.ok((await mark.boundingBox()).width > 0, 'the attachment mark is drawn');
    const box = await rows.nth(0).locator('input[type="checkbox"]').boundingBox();
    if (viewport.width < 640) assert.ok(box.width >= 24 && box.height >= 24, `checkbox ${box.width}x${box.height}`);

    // the older page and back
    await click(page.locator('.pager a[rel="next"]'));
    await check('second page');
    assert.equal(await rows.count(), 2);
    assert.match(await page.locator('.pager').innerText(), /Page 2 of 2/);
    await click(page.locator('.pager a[rel="prev"]'));

    // a book with an alias for the user's own address
    await nav('Addresses');
    await check('addresses');
    await page.fill('#abook_edit', 'friends');
    await page.fill('#abook', `me=${user}@x.example`);
    await click(page.locator('button[name="pick_set"]').first());
    await check('addresses saved');

    // a folder, and a rule that files answers there
    await nav('Messages');
    await click(page.locator('button[name="fld_manage"]'));
    await check('folders');
    await page.fill('#newname', 'Filed');
    await click(page.locator('button[name="fld_create"]'));
    await nav('Settings');
    await click(page.locator('a', { hasText: 'Filter rules' }));
    await check('rules');
    await page.locator('select[name="rule_field0"]').selectOption('Subject');
    await page.fill('input[name="rule_text0"]', 're: day message 12');
    await page.locator('select[name="rule_action0"]').selectOption('Move');
    await page.locator('select[name="rule_folder0"]').selectOption('Filed');
    await click(page.locator('button[name="saverules"]'));
    await check('rules saved');
    assert.match(await page.locator('[role="status"]').innerText(), /Rules saved/);

    // open the newest message and answer it to the address from the book
    await nav('Messages');
    await click(rows.nth(0).locator('td.subject a'));
    await check('message');
    assert.match(await page.locator('h1').innerText(), /Day message 12/);
    // the text file and the message source open beside the message, which
    // stays where it was
    const beside = async (locator, text) => {
      const [tab] = await Promise.all([context.waitForEvent('page'), locator.click()]);
      await tab.waitForLoadState();
      assert.match(await tab.locator('body').innerText(), text);
      await tab.close();
      await check('message, after a tab beside it');
      assert.match(await page.locator('h1').innerText(), /Day message 12/);
    };
    await beside(page.locator('a[href*="part="]', { hasText: 'notes.txt' }).first(), /The notes of the day\./);
    await beside(page.locator('a', { hasText: 'Message source' }), /Subject: Day message 12/);
    await click(page.locator('a.button', { hasText: /^Reply$/ }));
    await check('reply');
    await page.fill('#to', '');
    await page.locator('#tolist').selectOption({ label: 'me' });
    await click(page.locator('button[name="send"]'));
    await check('sent');

    // the answer arrives and the rule files it
    await nav('Messages');
    for (let t = 0; ; t++) {
      await click(page.locator('a.button', { hasText: 'Check for new mail' }));
      await openFolder('Filed');
      if (await rows.count() > 0) break;
      assert.ok(t < 20, 'the answer never reached the Filed folder');
      await page.waitForTimeout(250);
      await openFolder('New Mail');
    }
    await check('filed');
    assert.match(await rows.nth(0).innerText(), /Re: Day message 12/);

    // delete it: it goes to the trash, where only emptying removes it
    await click(rows.nth(0).locator('button[name^="item_del_"]'));
    await check('after delete');
    assert.equal(await rows.count(), 0);
    await openFolder('Trash Can');
    await check('trash');
    assert.equal(await rows.count(), 1);
    await click(page.locator('button[value="empty_trash"]'));
    await check('empty the trash?');
    await click(page.locator('button[name="empty"]'));
    await check('trash emptied');
    assert.match(await page.locator('main').innerText(), /Your trash has been emptied/);
    await click(page.locator('a.button', { hasText: 'Back to your messages' }));
    await check('back from the done page');

    // settings saved, and the list says so
    await nav('Settings');
    await check('settings');
    // a field's border stands out from the page at 3:1 at least
    const ratio = await page.locator('#page_size').evaluate((el) => {
      const rgb = (c) => c.match(/[\d.]+/g).slice(0, 4).map(Number);
      const lum = ([r, g, b]) => [r, g, b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
        .reduce((a, v, i) => a + v * [0.2126, 0.7152, 0.0722][i], 0);
      let bg = el.parentElement;
      while (bg && (rgb(getComputedStyle(bg).backgroundColor)[3] === 0)) bg = bg.parentElement;
      const [a, b] = [lum(rgb(getComputedStyle(el).borderTopColor)), lum(rgb(bg ? getComputedStyle(bg).backgroundColor : 'rgb(255, 255, 255)'))];
      return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    });
    assert.ok(ratio >= 3, `field border contrast ${ratio.toFixed(2)}:1`);
    await page.fill('#page_size', '5');
    await click(page.locator('button[name="saveconfig"]'));
    await check('settings saved');
    assert.match(await page.locator('[role="status"]').first().innerText(), /Settings saved/);
    await openFolder('New Mail');
    assert.equal(await rows.count(), 5);
    assert.match(await page.locator('.pager').innerText(), /Page 1 of 3/);

    // sign out and in again: the marks are kept
    await nav('Sign out');
    await check('signed out', false);
    await click(page.locator('a', { hasText: 'Sign in again' }));
    await page.fill('#user', user);
    await page.fill('#pass', 'pw-day');
    await click(page.locator('button[name="login"]'));
    await check('list again');
    const first = rows.nth(0);
    assert.match(await first.innerText(), /Day message 12/);
    assert.equal(await first.evaluate((tr) => tr.className), 'read1');
    assert.equal(await first.locator('.rep1').count(), 1);
    assert.equal(await page.locator('tr.read0').count(), 4);
    // the order shown links to the field that changes it
    await click(page.locator('a', { hasText: 'change the order' }));
    await check('the order in the settings');
    assert.ok(await page.locator('#sort_on').isVisible(), 'the sort field');

    assert.deepEqual(problems, []);
    await context.close();
  }
  console.log("a user's day in the browser: ok");
} finally {
  if (browser) await browser.close();
  area.stop();
}
