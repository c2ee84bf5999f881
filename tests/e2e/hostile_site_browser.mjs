// hostile_site_browser.mjs - a page of another site, with links and forms
// aimed at fendra, opened in the signed-in user's Chromium: whatever it
// asks for changes nothing the user keeps, and its login form signs
// nobody in. The other site is a small server on a port of its own.
import { mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, openPage, peersOrSkip, peerUser, peerDrop, freePort } from './web_area.js';

peersOrSkip('POP_PORT', 'SMTP_PORT');
const user = `hv${process.pid}`;
const attacker = `ha${process.pid}`;
peerUser(user, `pw-${user}`);
peerUser(attacker, `pw-${attacker}`);
const mail = path.join(mkdtempSync(path.join(os.tmpdir(), 'fendra-hostile-')), 'm.eml');
writeFileSync(mail, 'From: Bob <bob@x.example>\nTo: you@x.example\nSubject: Keep me\n\nkeep\n');
peerDrop(user, mail);

const area = await webArea(['pophost 127.0.0.1', `port ${process.env.POP_PORT}`, 'smtphost 127.0.0.1',
  `smtp_port ${process.env.SMTP_PORT}`, 'domain x.example']);
const base = area.base;

// The rows: a link (GET) or a form (POST) of the other site.
const rows = [
  ['saveconfig by a link', 'get', 'cmd=saveconfig&real_name=Evil&reply_to=evil%40evil.example'],
  ['saveconfig by a form', 'post', { saveconfig: '1', real_name: 'Evil', reply_to: 'evil@evil.example' }],
  ['pick_set', 'post', { cmd: 'pick_set', abook_edit: 'main', abook: 'Evil <evil@evil.example>' }],
  ['del_abook', 'post', { del_abook: '1', abook_edit: 'main' }],
  ['addfrom', 'get', 'cmd=addfrom&h_from=evil%40evil.example'],
  ['addfroma', 'get', 'cmd=addfroma&h_from=evil%40evil.example'],
  ['dfltkconf', 'get', 'cmd=dfltkconf'],
  ['savekconf', 'post', { savekconf: '1', k_friends: 'evil@evil.example' }],
  ['do_ch_pass', 'post', { do_ch_pass: '1', old_pass: 'x', new_pass1: 'y', new_pass2: 'y' }],
  ['setview', 'post', { setview: '1', v_font: 'on', item: '1', fld: '0' }],
  ['rebuild_indexes', 'get', 'cmd=rebuild_indexes'],
  ['spell_save', 'post', { spell_save: '1', spelledit: 'evil' }],
  ['keyadd', 'post', { keyadd: '1', item: '1', fld: '0' }],
  ['r_keymake', 'post', { r_keymake: '1', key_email: 'evil@evil.example', key_name: 'Evil' }],
  ['send', 'get', 'cmd=send&to=evil%40evil.example'],
  ['dosend', 'get', 'cmd=dosend&to=evil%40evil.example&subject=s&message=m'],
  ['a delete with the URL token only', 'post', { utoken: '', delsel: '1', fld: '0', sel_ALL: 'on' }, '?utoken=x'],
  ['logout', 'get', 'cmd=logout'],
];

// the user's kept files, the session's own time lines aside
function kept(dir) {
  const out = {};
  const walk = (d) => {
    for (const f of readdirSync(d)) {
      const p = path.join(d, f);
      if (statSync(p).isDirectory()) { walk(p); continue; }
      let text = readFileSync(p, 'latin1');
      if (f === 'user.dat') text = text.split('\n').filter((l) => !/^(log_time|sw|checksum) /.test(l)).join('\n');
      if (f === 'index.dat') text = text.split('\n').sort().join('\n');
      out[path.relative(dir, p)] = text;
    }
  };
  walk(dir);
  return out;
}
function userDir(name) {
  const work = path.join(area.dir, 'work');
  const found = [];
  const walk = (d) => {
    for (const f of readdirSync(d)) {
      const p = path.join(d, f);
      if (!statSync(p).isDirectory()) continue;
      if (f.startsWith(`${name}@`)) found.push(p); else walk(p);
    }
  };
  walk(work);
  return found[0];
}

let hostilePage = '';
const hostile = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html' });
  res.end(hostilePage);
});
const hostilePort = await freePort();
await new Promise((r) => hostile.listen(hostilePort, '127.0.0.1', r));
const hostileUrl = `http://127.0.0.1:${hostilePort}/`;

let browser;
try {
  browser = await launchBrowser();
  const { page } = await openPage(browser);
  const click = async (locator) => Promise.all([page.waitForNavigation(), locator.click()]);
  await page.goto(base);
  await page.fill('input[name="user"]', user);
  await page.fill('input[name="pass"]', `pw-${user}`);
  await click(page.locator('button[name="login"]'));
  if (/<title>Welcome - /.test(await page.content())) await click(page.locator('button[name="saveconfig"]'));
  await click(page.locator('a', { hasText: 'Check for new mail' }).first());
  assert.match(await page.content(), /Keep me/);
  // the things the user keeps: a book, spell words, screening settings
  const dir = userDir(user);
  writeFileSync(path.join(dir, 'main.abk'), 'Carol <carol@x.example>\n');
  writeFileSync(path.join(dir, 'words.usr'), 'fendra\n');
  await page.goto(`${base}?cmd=kconf&utoken=${encodeURIComponent(await page.inputValue('input[name="utoken"]'))}`);
  const id = (await readFileSync(path.join(dir, '0', 'index.dat'), 'latin1')).split('\t')[0];

  const before = kept(dir);
  for (const [what, how, request, query = ''] of rows) {
    if (how === 'get') {
      hostilePage = `<a id="go" href="${base}?${request}">a prize</a>`;
    } else {
      const fields = Object.entries(request).map(([k, v]) =>
        `<input type="hidden" name="${k === 'sel_ALL' ? `sel_${id}` : k}" value="${v.replace(/"/g, '&quot;')}">`);
      hostilePage = `<form method="post" action="${base}${query}">${fields.join('')}<button id="go">a prize</button></form>`;
    }
    await page.goto(hostileUrl);
    await click(page.locator('#go'));
    assert.deepEqual(kept(dir), before, what);
  }
  // the session is still the user's
  await page.goto(`${base}?cmd=check`);
  assert.match(await page.innerText('body'), /^\+OK/);

  // login CSRF: a form of the other site signs the browser in as the attacker
  hostilePage = `<form method="post" action="${base}"><input type="hidden" name="cmd" value="login">` +
    `<input type="hidden" name="user" value="${attacker}"><input type="hidden" name="pass" value="pw-${attacker}">` +
    '<button id="go">a prize</button></form>';
  await page.goto(hostileUrl);
  await click(page.locator('#go'));
  assert.equal(userDir(attacker), undefined, 'the other site signed the browser in');
  await page.goto(`${base}?cmd=check`);
  assert.match(await page.innerText('body'), /^\+OK/);
  console.log(`${rows.length + 1} requests of another site changed nothing: ok`);
} finally {
  if (browser) await browser.close();
  hostile.close();
  area.stop();
}
