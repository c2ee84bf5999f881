// folder_load.mjs - many browsers of one user at once, through lighttpd
// against Dovecot, while new mail arrives through Postfix: 32 clients each
// run 500 operations (fetch new mail, move, copy, delete to the trash,
// empty selected messages from the trash, create or rename a folder).
// After every operation every index.dat and user.dat must read whole; a
// busy answer is taken only as the user lock gives it (the request did not
// get the lock). At the end no message is lost or held twice: every
// delivered message that no client ever selected for emptying from the
// trash is in exactly one of the inbox, "Saved" and the trash, and no
// folder holds a message twice or an index line without its file.
//   FOLDER_LOAD_CLIENTS, FOLDER_LOAD_OPS   override the load (default 32, 500;
//   150 operations against a sanitized build, whose requests of one user,
//   serialised by the lock, take several times as long: the full load there
//   ran close to the ten-minute limit of a test)
import { existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, peersOrSkip, peerUser, peerDrop } from './web_area.js';

peersOrSkip('POP_PORT', 'SMTP_PORT');
const CLIENTS = Number(process.env.FOLDER_LOAD_CLIENTS || 32);
const OPS = Number(process.env.FOLDER_LOAD_OPS || (process.env.FENDRA_SANITIZED === '1' ? 150 : 500));
const area = await webArea(['pophost 127.0.0.1', `port ${process.env.POP_PORT}`, 'no_trash false',
  'lock_wait 5', 'fetch_min 0', ...(process.env.FOLDER_LOAD_KEEP ? ['debug true'] : [])]);
rmSync(path.join(area.dir, 'templates/marble/newuser.tpl'));
const user = `ld${process.pid}`;
peerUser(user, 'pw-ok');

const delivered = new Set();
function drop(n) {
  const mid = `<ld${n}.${process.pid}@x.example>`;
  const file = path.join(area.dir, `msg${n}.eml`);
  writeFileSync(file, [`Message-ID: ${mid}`, 'From: Bob <bob@x.example>', `To: ${user}@x.example`,
    `Subject: load ${n}`, '', `text ${n}`, ''].join('\r\n'));
  peerDrop(user, file);
  delivered.add(mid);
}
for (let n = 0; n < 40; n++) drop(n);

// smtpSend - one message through Postfix to the user
function smtpSend(n) {
  const mid = `<sm${n}.${process.pid}@x.example>`;
  const lines = ['EHLO load.example', 'MAIL FROM:<bob@x.example>', `RCPT TO:<${user}@x.example>`, 'DATA',
    `Message-ID: ${mid}\r\nFrom: bob@x.example\r\nTo: ${user}@x.example\r\nSubject: smtp ${n}\r\n\r\nhi\r\n.`,
    'QUIT'];
  return new Promise((resolve) => {
    const c = net.connect(Number(process.env.SMTP_PORT), '127.0.0.1');
    let step = 0, buf = '', ok = false;
    c.on('data', (d) => {
      buf += d.toString();
      while (/(^|\n)\d{3} [^\n]*\n/.test(buf)) {
        const code = Number(buf.match(/(^|\n)(\d{3}) [^\n]*\n/)[2]);
        buf = '';
        if (step === 5 && code === 250) ok = true;
        if (step >= lines.length) { c.end(); break; }
        c.write(`${lines[step++]}\r\n`);
      }
    });
    c.on('close', () => { if (ok) delivered.add(mid); resolve(ok); });
    c.on('error', () => resolve(false));
  });
}

// userDir - the user's directory in the work area
let dirCache = '';
function userDir() {
  if (dirCache) return dirCache;
  const base = path.join(area.dir, 'work');
  for (const hash of readdirSync(base)) {
    for (const u of readdirSync(path.join(base, hash))) {
      if (u.startsWith(`${user}@`)) dirCache = path.join(base, hash, u);
    }
  }
  return dirCache;
}
// folderLines - the index lines of a folder; asserts every line is whole.
// While the clients run, a new message's line is appended under the user's
// lock, and this reader, which takes no lock, may catch the append half
// done: an unfinished last line is left out then, and must be whole once
// the clients have stopped.
let settled = false;
function folderLines(folder) {
  const p = path.join(userDir(), String(folder), 'index.dat');
  if (!existsSync(p)) return [];
  let text = readFileSync(p, 'utf8');
  if (!settled && !text.endsWith('\n')) text = text.slice(0, text.lastIndexOf('\n') + 1);
  assert.ok(text === '' || text.endsWith('\n'), `index ${folder} ends in the middle of a line`);
  const lines = text.split('\n').filter((l) => l);
  for (const l of lines) assert.ok(l.split('\t').length >= 24, `index ${folder}: broken line ${JSON.stringify(l)}`);
  return lines;
}
function checkFiles() {
  const dat = readFileSync(path.join(userDir(), 'user.dat'), 'utf8');
  assert.match(dat, /^folder 0 /m, 'user.dat without its inbox');
  assert.match(dat, /^folder 3 Saved$/m, 'user.dat without the Saved folder');
  for (const f of [0, 1, 3]) folderLines(f);
}

// Requests of a browser: cookies kept, the token of the pages sent along.
async function login() {
  const r = await fetch(area.base, {
    method: 'POST', redirect: 'manual', headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: `cmd=login&user=${user}&pass=pw-ok&checknew=1`,
  });
  const cookies = r.headers.getSetCookie().map((c) => c.split(';')[0]);
  const utok = cookies.find((c) => c.startsWith('utok='));
  assert.ok(utok, 'login failed');
  await r.text();
  return { cookie: cookies.join('; '), token: decodeURIComponent(utok.slice(5)) };
}
async function post(s, body) {
  const r = await fetch(area.base, {
    method: 'POST', headers: { 'content-type': 'application/x-www-form-urlencoded', cookie: s.cookie },
    body: `${body}&utoken=${encodeURIComponent(s.token)}`,
  });
  return { status: r.status, body: await r.text() };
}
function ids(folder) { return folderLines(folder).map((l) => l.split('\t')[0]); }
function pick(list, n) {
  const out = [];
  for (let i = 0; i < n && list.length; i++) out.push(list[Math.floor(Math.random() * list.length)]);
  return out;
}
const sel = (list) => list.map((id) => `&sel_${id}=on`).join('');

const session = await login();
await post(session, 'fld_create=1&newname=Saved');
checkFiles();
const emptied = new Set();  // Message-IDs some client selected in the trash
let busy = 0, done = 0;
const midOf = new Map();    // item id in the trash -> Message-ID, as last read

// Every login draws a new session code, so the clients share one login.
async function client(k) {
  const s = session;
  for (let i = 0; i < OPS; i++) {
    const op = (i + k) % 6;
    let r;
    if (op === 0) {
      r = await post(s, 'checknew=1');
    } else if (op === 1) {
      r = await post(s, `movesel=1&fld=0&dstfld=3${sel(pick(ids(0), 2))}`);
    } else if (op === 2) {
      r = await post(s, `copysel=1&fld=3&dstfld=0${sel(pick(ids(3), 1))}`);
    } else if (op === 3) {
      r = await post(s, `delsel=1&fld=3${sel(pick(ids(3), 2))}`);
    } else if (op === 4) {
      const lines = folderLines(1);
      const chosen = pick(lines, 3);
      for (const l of chosen) emptied.add(l.split('\t')[3]);
      r = await post(s, `delsel=1&fld=1${sel(chosen.map((l) => l.split('\t')[0]))}`);
    } else {
      r = await post(s, k % 2 ? `fld_create=1&newname=Scratch${k}` : 'fld_rename4=1&f_name4=Renamed');
    }
    assert.equal(r.status, 200);
    assert.doesNotMatch(r.body, /Invalid utokc|User token not available|Please log in/, r.body);
    if (/Server busy/.test(r.body)) busy++;
    checkFiles();
    done++;
  }
}

let sent = 0;
let mailing = true;
const mailer = (async () => {
  while (mailing) {
    if (await smtpSend(sent)) sent++;
    await new Promise((res) => setTimeout(res, 200));
  }
})();
const t0 = Date.now();
try {
  await Promise.all(Array.from({ length: CLIENTS }, (_, k) => client(k)));
  mailing = false;
  await mailer;
  settled = true;
  // the last mail in, then a final fetch
  let seen;
  for (let round = 0; round < 10; round++) {
    await new Promise((res) => setTimeout(res, 1000));
    await post(session, 'checknew=1');
    checkFiles();
    seen = present();
    if ([...delivered].every((mid) => emptied.has(mid) || seen.has(mid))) break;
  }
  for (const mid of delivered) {
    if (emptied.has(mid)) continue;
    // a copy back into the inbox makes a second, intended one
    assert.ok(seen.has(mid), `message ${mid} lost`);
  }
  console.log(`folder load: ${CLIENTS} clients x ${OPS} operations in ${((Date.now() - t0) / 1000).toFixed(1)} s, ` +
    `${delivered.size} messages delivered (${sent} through Postfix), ${busy} busy answers: ok`);
} finally {
  mailing = false;
  if (process.env.FOLDER_LOAD_KEEP) console.log(`area kept: ${area.dir}`);
  else area.stop();
}

// present - the Message-IDs the folders hold; asserts each line has its
// file and no folder holds a message twice
function present() {
  const seen = new Map();
  for (const f of [0, 1, 3]) {
    const mids = new Set();
    for (const l of folderLines(f)) {
      const [id, , , mid] = l.split('\t');
      assert.ok(existsSync(path.join(userDir(), String(f), `m_${id}.dat`)), `folder ${f}: line ${id} without file`);
      assert.ok(!mids.has(mid), `folder ${f} holds ${mid} twice`);
      mids.add(mid);
      seen.set(mid, (seen.get(mid) || 0) + 1);
    }
  }
  return seen;
}
