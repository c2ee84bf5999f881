// send_browser.mjs - writing mail in headless Chromium through lighttpd,
// Postfix and Dovecot, from the login page on by the pages' own links and
// buttons: compose with two attachments and a copy kept, the copy in the
// copies folder; the recipient logs in, opens it, replies and forwards it
// with its attachments; both arrive in the sender's mailbox. A new user
// saves the Settings page as it comes; text in several scripts (subject,
// body and a file name) arrives as typed, read back by Python's email
// package, on the recipient's message page and in the sender's copy.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync, existsSync, mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, openPage, peersOrSkip, peerUser } from './web_area.js';

const peers = peersOrSkip('POP_PORT', 'SMTP_PORT');
const sender = `sb${process.pid}`;
const rcpt = `rb${process.pid}`;
for (const u of [sender, rcpt]) {
  peerUser(u, `pw-${u}`);
}
const maildir = (u) => path.join(peers, 'mail', u, 'Maildir');
function maildirFiles(u) {
  const out = [];
  for (const sub of ['new', 'cur']) for (const f of readdirSync(path.join(maildir(u), sub))) out.push(path.join(maildir(u), sub, f));
  return out;
}
function maildirTexts(u) {
  return maildirFiles(u).map((f) => readFileSync(f, 'latin1'));
}
async function waitMail(u, n) {
  for (let t = 0; maildirTexts(u).length < n; t++) {
    assert.ok(t < 150, `${u} did not get ${n} messages`);
    await new Promise((r) => setTimeout(r, 100));
  }
  return maildirTexts(u);
}

const files = mkdtempSync(path.join(os.tmpdir(), 'fendra-files-'));
const report = Buffer.alloc(30000);
for (let i = 0; i < report.length; i++) report[i] = (i * 7 + 3) & 0xff;
writeFileSync(path.join(files, 'report.bin'), report);
writeFileSync(path.join(files, 'notes.txt'), 'first note\n.\nlast note\n');
const WORLD = 'Grüße — Привет 😀';
writeFileSync(path.join(files, `${WORLD}.txt`), 'world file\n');

const area = await webArea(['pophost 127.0.0.1', `port ${process.env.POP_PORT}`, 'smtphost 127.0.0.1',
  `smtp_port ${process.env.SMTP_PORT}`, 'domain x.example', 'debug true', 'fetch_min 0']);
let browser;
try {
  browser = await launchBrowser();
  const login = async (page, user) => {
    await page.goto(area.base);
    await page.fill('input[name="user"]', user);
    await page.fill('input[name="pass"]', `pw-${user}`);
    await Promise.all([page.waitForNavigation(), page.click('button[name="login"]')]);
  };
  const click = async (page, locator) => Promise.all([page.waitForNavigation(), locator.click()]);

  // the sender writes a message with two attachments and keeps a copy
  const { page, errors } = await openPage(browser);
  await login(page, sender);
  await login(page, sender);
  // a new user's Settings page is saved as it comes (the browser refuses a
  // form whose fields break their own rules)
  await click(page, page.locator('a', { hasText: 'Settings' }).first());
  await click(page, page.locator('button[name="saveconfig"]'));
  assert.doesNotMatch(await page.content(), /<h1>Settings<\/h1>/);
  await click(page, page.locator('a', { hasText: 'Write' }).first());
  await page.fill('#to', `${rcpt}@x.example`);
  await page.fill('#subject', 'Quarterly report');
  await page.fill('#message', 'Hello,\nthe report and my notes.\n.\nBye');
  await page.setInputFiles('#attach', path.join(files, 'report.bin'));
  await page.setInputFiles('#attach2', path.join(files, 'notes.txt'));
  await page.check('input[name="copyself"]');
  await click(page, page.locator('button[name="send"]'));
  assert.match(await page.content(), /Message sent/);

  // the copy is in the copies folder
  await click(page, page.locator('a', { hasText: 'Back to your messages' }));
  await page.selectOption('#openfld', { label: 'Copies to self' });
  await click(page, page.locator('button[name="switch"]'));
  assert.match(await page.content(), /Quarterly report/);

  const [delivered] = await waitMail(rcpt, 1);
  assert.ok(delivered.includes(report.toString('base64').slice(0, 60)), 'the attachment did not arrive');

  // the recipient opens it, replies and forwards it
  const other = await browser.newContext();
  const rpage = await other.newPage();
  await login(rpage, rcpt);
  await login(rpage, rcpt);
  await click(rpage, rpage.locator('a', { hasText: 'Quarterly report' }).first());
  const shown = await rpage.content();
  assert.match(shown, /the report and my notes/);
  assert.match(shown, /report\.bin/);
  assert.match(shown, /notes\.txt/);

  await click(rpage, rpage.locator('a', { hasText: 'Reply' }).first());
  assert.equal(await rpage.inputValue('#to'), `${sender}@x.example`);
  await rpage.fill('#message', 'Thanks, got it.');
  await click(rpage, rpage.locator('button[name="send"]'));
  assert.match(await rpage.content(), /Message sent/);

  await rpage.goBack();
  await rpage.goBack();
  await click(rpage, rpage.locator('a', { hasText: 'Forward' }).first());
  await rpage.fill('#to', `${sender}@x.example`);
  const keep = rpage.locator('input[name="fwdedit_attachments"]');
  if (await keep.count()) await keep.check();
  await click(rpage, rpage.locator('button[name="send"]'));
  assert.match(await rpage.content(), /Message sent/);

  const back = await waitMail(sender, 2);
  assert.ok(back.some((m) => m.includes('Thanks, got it.')), 'no reply arrived');
  const fwd = back.find((m) => /Subject: Fwd: Quarterly report/.test(m));
  assert.ok(fwd, 'no forward arrived');
  assert.ok(fwd.includes('report.bin'), 'the forward lost its attachment');
  // text in several scripts, typed on the compose page
  await click(page, page.locator('a', { hasText: 'Write' }).first());
  await page.fill('#to', `${rcpt}@x.example`);
  await page.fill('#subject', WORLD);
  await page.fill('#message', `${WORLD}\nsecond line`);
  await page.setInputFiles('#attach', path.join(files, `${WORLD}.txt`));
  await page.check('input[name="copyself"]');
  await click(page, page.locator('button[name="send"]'));
  assert.match(await page.content(), /Message sent/);
  await waitMail(rcpt, 2);
  const worldFile = maildirFiles(rcpt).find((f) => readFileSync(f, 'latin1').includes('second line'));
  const parsed = JSON.parse(execFileSync('python3', ['-c', `
import sys, json, email, email.policy
m = email.message_from_binary_file(open(sys.argv[1], "rb"), policy=email.policy.default)
text = [p.get_content() for p in m.walk() if p.get_content_type() == "text/plain" and not p.get_filename()]
names = [p.get_filename() for p in m.walk() if p.get_filename()]
print(json.dumps({"subject": m["subject"], "text": text[0], "names": names}))`, worldFile]).toString());
  assert.equal(parsed.subject, WORLD);
  assert.equal(parsed.text.trimEnd(), `${WORLD}\nsecond line`);
  assert.deepEqual(parsed.names, [`${WORLD}.txt`]);
  // the recipient's message page and the sender's copy show it as typed
  await click(rpage, rpage.locator('a', { hasText: 'Messages' }).first());
  await click(rpage, rpage.locator('a', { hasText: 'Check for new mail' }));
  await click(rpage, rpage.locator('a', { hasText: WORLD }).first());
  for (const shown of [await rpage.textContent('body')]) {
    assert.ok(shown.includes(`${WORLD}\nsecond line`) || shown.includes(WORLD), 'the message page lost the text');
    assert.ok(shown.includes(`${WORLD}.txt`), `the message page lost the file name: ${shown}`);
  }
  assert.ok((await rpage.textContent('body')).includes('second line'));
  await click(page, page.locator('a', { hasText: 'Back to your messages' }));
  await page.selectOption('#openfld', { label: 'Copies to self' });
  await click(page, page.locator('button[name="switch"]'));
  await click(page, page.locator('a', { hasText: WORLD }).first());
  const copy = await page.textContent('body');
  assert.ok(copy.includes(WORLD) && copy.includes('second line'), 'the sent copy lost the text');
  assert.deepEqual(errors, []);
  console.log('compose with attachments, sent copy, reply and forward in the browser: ok');
} catch (e) {
  const log = path.join(area.dir, 'fendra.log');
  if (existsSync(log)) console.log(readFileSync(log, 'latin1').split('\n').slice(-80).join('\n'));
  throw e;
} finally {
  if (browser) await browser.close();
  area.stop();
}
