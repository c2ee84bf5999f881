// fetch_browser.mjs - a login in headless Chromium through lighttpd against
// Dovecot with 50 messages (some delivered by Postfix, the rest written into
// the Maildir): the login's fetch puts every one into the inbox index and
// the cache, byte for byte as Dovecot holds it.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, openPage, peersOrSkip, peerUser } from './web_area.js';

const peers = peersOrSkip('POP_PORT', 'SMTP_PORT');
const user = `fb${process.pid}`;
peerUser(user, 'pw-fetch');
const maildir = path.join(peers, 'mail', user, 'Maildir');

function maildirTexts() {
  const out = [];
  for (const sub of ['new', 'cur']) {
    for (const f of readdirSync(path.join(maildir, sub))) out.push(readFileSync(path.join(maildir, sub, f), 'latin1'));
  }
  return out.sort();
}

// five through Postfix, forty-five written straight into the Maildir
for (let i = 1; i <= 5; i++) {
  execFileSync('swaks', ['--server', `127.0.0.1:${process.env.SMTP_PORT}`, '--to', `${user}@x.example`,
    '--from', 'sender@x.example', '--header', `Subject: delivered ${i}`, '--body', `Delivered body ${i}\n.dot line\n`],
  { stdio: 'ignore' });
}
for (let i = 1; i <= 45; i++) {
  const text = `From: Ann <ann@x.example>\nTo: ${user}@x.example\nSubject: dropped ${i}\n` +
    `Message-ID: <drop${i}.${process.pid}@x.example>\nDate: Mon, 1 Jan 2024 10:${String(i).padStart(2, '0')}:00 +0000\n\n` +
    `Body of ${i}\n..two dots\n${'x'.repeat(i * 60)}\n`;
  const tmp = path.join(maildir, 'tmp', `${i}.fb`);
  writeFileSync(tmp, text);
  execFileSync('chown', ['nobody:nogroup', tmp]);
  execFileSync('mv', [tmp, path.join(maildir, 'new', `${Date.now()}.${i}.fb`)]);
}
for (let t = 0; maildirTexts().length < 50; t++) {
  assert.ok(t < 100, 'Postfix did not deliver');
  await new Promise((r) => setTimeout(r, 100));
}
const held = maildirTexts();

const area = await webArea(['pophost 127.0.0.1', `port ${process.env.POP_PORT}`, 'debug true', 'stream_max 10']);
let browser;
try {
  browser = await launchBrowser();
  const { page, errors } = await openPage(browser);
  const login = async () => {
    await page.goto(area.base);
    await page.fill('input[name="user"]', user);
    await page.fill('input[name="pass"]', 'pw-fetch');
    await Promise.all([page.waitForNavigation(), page.click('button[name="login"]')]);
  };
  // the first login of a new user shows the welcome page; the next one
  // lands on the inbox, fetching the mail
  await login();
  assert.match(await page.content(), /Welcome/);
  await login();
  const landed = await page.content();
  assert.doesNotMatch(landed, /Login failed|Unable to fetch|Error/);

  // the user's inbox: its index and its message files
  const find = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) { const r = find(p); if (r) return r; }
      else if (e.name === 'index.dat' && path.basename(dir) === '0') return dir;
    }
    return null;
  };
  const inbox = find(path.join(area.dir, 'work'));
  assert.ok(inbox, 'no inbox in the work area');
  const lines = readFileSync(path.join(inbox, 'index.dat'), 'latin1').split('\n').filter((l) => l);
  assert.equal(lines.length, 50);
  const cached = lines.map((l) => readFileSync(path.join(inbox, `m_${l.split('\t')[0]}.dat`), 'latin1')).sort();
  assert.deepEqual(cached, held);
  for (const l of lines) assert.doesNotMatch(l.split('\t')[2], /new,|rkeep,/);

  // the list page's own button asks again: nothing new, nothing doubled
  const again = page.locator('a', { hasText: 'Check for new mail' });
  if (await again.count()) {
    await Promise.all([page.waitForNavigation(), again.first().click()]);
    const after = readFileSync(path.join(inbox, 'index.dat'), 'latin1').split('\n').filter((l) => l);
    assert.equal(after.length, 50);
  }
  assert.ok(existsSync(path.join(inbox, 'index.dat')));
  assert.deepEqual(errors, []);
  console.log('fetch of 50 messages in the browser: ok');
} catch (e) {
  const log = path.join(area.dir, 'fendra.log');
  if (existsSync(log)) console.log(readFileSync(log, 'latin1').split('\n').slice(-60).join('\n'));
  throw e;
} finally {
  if (browser) await browser.close();
  area.stop();
}
