// folder_browser.mjs - rules and message commands in headless Chromium
// through lighttpd against Dovecot: a rule files an incoming message into
// its folder at login; a selected message is moved to another folder, then
// deleted to the trash, then deleted from the trash for good; the trash is
// emptied from the folders page through its confirmation page; a cross-site
// style GET that carries only the cookie deletes nothing.
import { appendFileSync, existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, peersOrSkip, peerUser, peerDrop } from './web_area.js';

peersOrSkip('POP_PORT');
const area = await webArea(['pophost 127.0.0.1', `port ${process.env.POP_PORT}`, 'no_trash false']);
rmSync(path.join(area.dir, 'templates/marble/newuser.tpl'));
const user = `fb${process.pid}`;
peerUser(user, 'pw-ok');
function drop(n, subject) {
  const file = path.join(area.dir, `msg${n}.eml`);
  writeFileSync(file, [`Message-ID: <fb${n}.${process.pid}@x.example>`, 'From: Bob <bob@x.example>',
    'To: ann@x.example', `Subject: ${subject}`, '', `text ${n}`, ''].join('\r\n'));
  peerDrop(user, file);
}
// userDir - the user's directory in the work area
function userDir() {
  const base = path.join(area.dir, 'work');
  for (const hash of readdirSync(base)) {
    const d = path.join(base, hash);
    for (const u of readdirSync(d)) if (u.startsWith(`${user}@`)) return path.join(d, u);
  }
  return '';
}
function indexLines(folder) {
  const p = path.join(userDir(), String(folder), 'index.dat');
  return existsSync(p) ? readFileSync(p, 'utf8').split('\n').filter((l) => l) : [];
}

let browser;
try {
  browser = await launchBrowser();
  const context = await browser.newContext();
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`script error: ${e}`));
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`${r.status()} ${r.url()}`); });
  const rows = page.locator('table.messages tbody tr');
  async function login() {
    await page.goto(area.base);
    await page.fill('input[name="user"]', user);
    await page.fill('input[name="pass"]', 'pw-ok');
    await Promise.all([page.waitForNavigation(), page.press('input[name="pass"]', 'Enter')]);
  }
  async function open(folder) {
    await page.selectOption('#openfld', { label: folder });
    await Promise.all([page.waitForNavigation(), page.click('button[name="switch"]')]);
  }
  async function selected(button) {
    await page.locator('table.messages tbody input[type="checkbox"]').first().check();
    await Promise.all([page.waitForNavigation(), page.click(`button[name="${button}"]`)]);
  }

  // a first login makes the user; the user's folders and rule are then set
  await login();
  await Promise.all([page.waitForNavigation(), page.click('a:has-text("Sign out")')]);
  appendFileSync(path.join(userDir(), 'user.dat'),
    'folder 3 Offers\nfolder 4 Saved\nrule 0 Subject\tspecial offer\tMove\tOffers\t\t0\nhas_checksum 0\n');
  drop(1, 'A Special Offer today');
  drop(2, 'Hello there');
  drop(3, 'Minutes of the meeting');

  // the login's fetch runs the rule
  await login();
  let html = await page.content();
  assert.equal(await rows.count(), 2, html);
  assert.doesNotMatch(await page.locator('table.messages').innerText(), /Special Offer/);
  await open('Offers');
  assert.equal(await rows.count(), 1, await page.content());
  assert.match(await rows.first().innerText(), /A Special Offer today/);

  // a selected inbox message moved to Saved
  await open('New Mail');
  const first = (await rows.first().locator('td.subject').innerText()).trim();
  await page.selectOption('#dstfld', { label: 'Saved' });
  await selected('movesel');
  assert.equal(await rows.count(), 1, await page.content());
  await open('Saved');
  assert.equal(await rows.count(), 1);
  assert.match(await rows.first().innerText(), new RegExp(first));

  // deleted to the trash, then from the trash for good
  await selected('delsel');
  assert.equal(await rows.count(), 0, await page.content());
  await open('Trash Can');
  assert.equal(await rows.count(), 1, await page.content());
  assert.match(await rows.first().innerText(), new RegExp(first));
  // in the trash a deletion is for good, and the page asks first
  await page.click('details.confirm summary');
  await selected('delsel');
  assert.equal(await rows.count(), 0, await page.content());
  assert.equal(indexLines(1).length, 0);

  // the trash emptied from the folders page, after its confirmation page
  await open('Offers');
  await selected('delsel');
  await open('Trash Can');
  assert.equal(await rows.count(), 1, await page.content());
  await Promise.all([page.waitForNavigation(), page.click('button[name="fld_manage"]')]);
  await Promise.all([page.waitForNavigation(), page.click('button:has-text("Empty trash")')]);
  assert.match(await page.locator('h1').innerText(), /Empty the trash/, await page.content());
  assert.equal(indexLines(1).length, 1);
  await Promise.all([page.waitForNavigation(), page.click('button[name="empty"]')]);
  assert.match(await page.locator('h1').innerText(), /Your trash has been emptied/, await page.content());
  assert.equal(indexLines(1).length, 0);
  assert.deepEqual(readdirSync(path.join(userDir(), '1')).filter((f) => f.startsWith('m_')), []);
  await Promise.all([page.waitForNavigation(), page.click('a:has-text("Back to your messages")')]);
  assert.equal(await rows.count(), 0, await page.content());

  // a link from elsewhere: the cookie alone deletes nothing
  const left = indexLines(0);
  assert.equal(left.length, 1);
  const id = left[0].split('\t')[0];
  await page.goto(`${area.base}?cmd=delitem&fld=0&item=${id}`);
  await page.goto(`${area.base}?cmd=delsel&fld=0&sel_${id}=on`);
  assert.equal(indexLines(0).length, 1);
  assert.ok(existsSync(path.join(userDir(), '0', `m_${id}.dat`)));

  assert.deepEqual(problems, []);
  console.log('folders and rules in the browser: ok');
} finally {
  if (browser) await browser.close();
  area.stop();
}
