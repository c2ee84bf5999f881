// purge_browser.mjs - a login through lighttpd while the automatic purge of
// idle users is due and has much to do: the browser has the whole list page
// while the idle users' cached mail is still on disk, and the purge, running
// on after the answer, empties every idle inbox a little later while the
// user who logged in keeps their mail.
import { cpSync, existsSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, peersOrSkip, peerUser, peerDrop } from './web_area.js';

peersOrSkip('POP_PORT');
const settings = ['pophost 127.0.0.1', `port ${process.env.POP_PORT}`, 'debug true', 'log purge'];
const area = await webArea(settings);
// The welcome page of a first login is another test's subject: without it
// the login lands on the list.
rmSync(path.join(area.dir, 'templates/marble/newuser.tpl'));
const work = path.join(area.dir, 'work');
const ini = path.join(area.dir, 'cgi/fendra.ini');
const iniFirst = readFileSync(ini, 'utf8');

// mailbox - a POP3 account with COUNT messages on Dovecot
function mailbox(user, count) {
  peerUser(user, 'pw-ok');
  for (let n = 1; n <= count; n++) {
    const file = path.join(area.dir, `${user}-${n}.eml`);
    writeFileSync(file, [`Message-ID: <purge${n}.${user}@x.example>`, 'From: Bob <bob@x.example>',
      `To: ${user}@x.example`, `Subject: Cached message ${n} of ${user}`, '', 'text', ''].join('\r\n'));
    peerDrop(user, file);
  }
}
// userDir - the directory of a user of the work area (named with the host)
function userDir(name) {
  for (const d of readdirSync(work)) {
    if (!statSync(path.join(work, d)).isDirectory()) continue;
    for (const u of readdirSync(path.join(work, d))) {
      const p = path.join(work, d, u);
      if (u.startsWith(`${name}@`) && existsSync(path.join(p, 'user.dat'))) return p;
    }
  }
  throw new Error(`no user directory of ${name} in ${readdirSync(work)}`);
}
// cached - the message files below a user directory
function cached(dir) {
  let n = 0;
  for (const e of readdirSync(dir, { recursive: true })) {
    if (/^m_\d+\.dat$/.test(path.basename(e)) && statSync(path.join(dir, e)).isFile()) n++;
  }
  return n;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let browser;
try {
  browser = await launchBrowser();
  // login - the login page's own form; the answer's whole text once the
  // page has loaded
  async function login(user) {
    const context = await browser.newContext();
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(area.base);
    await page.fill('input[name="user"]', user);
    await page.fill('input[name="pass"]', 'pw-ok');
    const [resp] = await Promise.all([page.waitForNavigation({ waitUntil: 'load' }),
      page.click('button[name="login"]')]);
    const text = await resp.text();
    assert.equal(resp.status(), 200, text);
    assert.deepEqual(errors, []);
    return { context, text };
  }

  // An idle user whose inbox caches mail still held on the server, fetched
  // by a login of their own while no purge is set; then many more like it.
  const idle = `pi${process.pid}`;
  mailbox(idle, 8);
  const first = await login(idle);
  assert.match(first.text, /Cached message 8 of/, first.text.slice(0, 500));
  await first.context.close();
  const donor = userDir(idle);
  const perUser = cached(donor);
  assert.equal(perUser, 8, `cached files of ${donor}`);
  // Each was last active two hours ago, past the idle time of an hour.
  const long = Math.floor(Date.now() / 1000) - 2 * 3600;
  const record = readFileSync(path.join(donor, 'user.dat'), 'utf8');
  const identity = record.match(/^identity (\S+)$/m)[1];
  const idleDirs = [];
  for (let k = 0; k < 40; k++) {
    const dir = k ? path.join(path.dirname(donor), path.basename(donor).replace('@', `c${k}@`)) : donor;
    if (k) cpSync(donor, dir, { recursive: true });
    const lines = record.replace(/^last_login \d+$/m, `last_login ${long}`)
      .replace(/^identity .*$/m, `identity ${k ? identity.replace('@', `c${k}@`) : identity}`);
    assert.match(lines, new RegExp(`^last_login ${long}$`, 'm'));
    writeFileSync(path.join(dir, 'user.dat'), lines);
    idleDirs.push(dir);
  }
  const idleCached = () => idleDirs.reduce((n, d) => n + cached(d), 0);
  const before = idleCached();
  assert.equal(before, 40 * perUser);

  // Now the purge is due at the next login, with nothing of an earlier one.
  writeFileSync(ini, `${iniFirst}purge_mins 60\nauto_logout_mins 60\n`);
  assert.ok(!existsSync(path.join(work, 'manager.dat')));
  const user = `pl${process.pid}`;
  mailbox(user, 2);
  const log = path.join(area.dir, 'fendra.log');
  const logAt = existsSync(log) ? statSync(log).size : 0;
  const { context, text } = await login(user);

  // The browser has the whole list page while the idle mail is still there.
  const stillCached = idleCached();
  assert.match(text.trimEnd(), /<\/html>$/i, text.slice(-300));
  assert.match(text, /cmd=checknew/);
  assert.match(text, /Cached message 2 of pl/);
  assert.ok(stillCached > 0, `the answer came after the purge (${stillCached} of ${before} left)`);

  // The purge goes on after the answer and ends within a generous bound.
  const logText = () => readFileSync(log, 'utf8').slice(logAt);
  for (let i = 0; i < 1200 && !/Purge complete updated/.test(logText()); i++) await sleep(100);
  assert.match(logText(), /Purge complete updated 40 user accounts/, `the purge did not end: ${logText().slice(-2000)}`);
  assert.equal(idleCached(), 0);
  // the user who logged in is active and keeps their mail
  assert.equal(cached(userDir(user)), 2);
  const m = readFileSync(path.join(work, 'manager.dat'), 'utf8');
  assert.match(m, /^last_purge \d+$/m);
  // the session of the login goes on
  const page = context.pages()[0];
  await page.goto(`${area.base}?cmd=check`);
  assert.match(await page.innerText('body'), /^\+OK/);
  console.log(`purge after the login: ok (${stillCached} of ${before} files left when the page came)`);
} finally {
  if (browser) await browser.close();
  area.stop();
}
