// hostile_fields.mjs - hostile stored fields never become markup
//
// Everything a user keeps (settings values, the mail account's reply
// address, the own accept and reject lists, recent addresses, address books
// and their names, shared book names, filter rules, children and their
// lists, screening lists, spell words, folder names) is planted straight
// into the user's files (a child's lists into the child's record) with
// vectors that try to leave their place in a page: a quoted attribute, a
// raw-text element (textarea, option, title), markup and character
// references, a script URL, a WML variable. A field that holds a list gets
// one entry per vector; a field of one value holds all vectors in a row.
// Headless Chromium then walks the marble pages that show the fields by the
// pages' own links and buttons, from the message list to the settings and
// back: no script runs, no dialog opens, no element carries an event
// handler and nothing is requested from outside. The same user signs in
// with the WML set: every deck that shows a field is well-formed XML with no
// element or attribute a vector brought in, and no WML variable a vector
// brought in. Each field carries a tag of its own, and every page and deck
// must show the fields it is listed with.
import { appendFileSync, chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, peersOrSkip, peerUser, peerDrop, watchPage, pageProblems, wmlLogin } from './web_area.js';

peersOrSkip('POP_PORT');
const area = await webArea(['pophost 127.0.0.1', `port ${process.env.POP_PORT}`, 'domain x.example']);
rmSync(path.join(area.dir, 'templates/marble/newuser.tpl'));
// the spell check needs the shared word list beside the templates
const words = path.join(path.dirname(process.env.FENDRA_BIN), 'words.dat');
if (existsSync(words)) copyFileSync(words, path.join(area.dir, 'templates/marble/words.dat'));
else execFileSync('bash', [path.join(process.env.FENDRA_SOURCE_DIR, 'scripts/words.sh'),
  path.join(area.dir, 'templates/marble/words.dat')]);
// The WML set: a second name of the program, whose settings say WML.
copyFileSync(path.join(area.dir, 'cgi/fendra'), path.join(area.dir, 'cgi/wmlmail'));
chmodSync(path.join(area.dir, 'cgi/wmlmail'), 0o755);
writeFileSync(path.join(area.dir, 'cgi/wmlmail.ini'), [`templates ${area.dir}/templates/wml`, 'wml true',
  `workarea ${area.dir}/work`, `log_file ${area.dir}/fendra.log`, 'pophost 127.0.0.1', `port ${process.env.POP_PORT}`,
  'domain x.example', ''].join('\n'));
const wmlBase = area.base.replace(/fendra$/, 'wmlmail');
const user = `hf${process.pid}`;
peerUser(user, 'pw-ok');
const mail = path.join(area.dir, 'one.eml');
writeFileSync(mail, [`Message-ID: <hf.${process.pid}@x.example>`, 'Date: Thu, 01 Jan 2026 08:00:00 +0000',
  'From: Ada <ada@x.example>', `To: ${user}@x.example`, 'Subject: plain', '', 'hello', ''].join('\r\n'));
peerDrop(user, mail);

const vectors = [
  '"><img src=x onerror=alert(1)>',
  "' autofocus onfocus=alert(2) x='",
  '</textarea></option></select></title><script>alert(3)</script>',
  '<svg onload=alert(4)>&#x3c;b&#x3e;&lt;i&gt;',
  'javascript:alert(5)//$(utoken)',
];
// Each field's values carry a tag of its own, so that every page is seen
// to show the fields it should (a planting that no longer reads back fails).
const tagged = (tag) => vectors.map((v) => `${v} ${tag}`);
const joined = (tag) => `${vectors.join(' ')} ${tag}`;
// as an address, so that the readers that keep addresses only keep it
const addr = (v, tag, i) => `"${v.replace(/"/g, '')}" <${tag}.${i}@x.example>`;

// The table: each stored field, where it lives, how a vector is put there,
// and the pages and decks that show it.
const userDir = path.join(area.dir, 'work', `u_${user.slice(0, 2)}`, `${user}@127_0_0_1`);
const fields = [
  { field: 'real name', record: (t) => [`real_name ${joined(t)}`], pages: ['settings'] },
  // with an address at its end, so that a child's record can name this user as its parent
  { field: 'reply address', record: (t) => [`dflt_reply ${joined(t)} <${t}@x.example>`],
    pages: ['settings', 'screening'] },
  { field: 'signature', record: (t) => [`sig ${joined(t)}`], pages: ['settings'] },
  { field: 'account reply address', record: (t, rec) => [pophostReply(rec, joined(t))], pages: ['settings'] },
  { field: 'own accept list', record: (t) => tagged(t).map((v) => `af: ${v}`), pages: ['settings'] },
  { field: 'own reject list', record: (t) => tagged(t).map((v) => `rf: ${v}`), pages: ['settings'] },
  { field: 'recent addresses', record: (t) => vectors.map((v, i) => `from ${addr(v, t, i)}`),
    pages: ['reply', 'addresses', 'wml compose'] },
  { field: 'folder names', record: (t) => tagged(t).map((v, i) => `folder ${i + 3} ${v}`),
    pages: ['list', 'folders', 'reply', 'wml folders'] },
  { field: 'rules', record: (t) => tagged(t).map((v, i) => `rule ${i} ${v}\t${v}\t${v}\t${v}\t${v}\t0\t`),
    pages: ['rules', 'wml rules'] },
  { field: 'child names', record: (t) => [...tagged(t).map((v) => `ch: ${v}`), 'ch: kid@127.0.0.1',
    `child_edit ${joined(t)}`], pages: ['children', 'wml children'] },
  // the lists of a registered child, read from the child's own record
  { field: "child's lists", dir: path.join(area.dir, 'work', 'u_ki', 'kid@127_0_0_1'), file: 'user.dat',
    pages: ['child lists'],
    text: (t) => [`parent ${tagOf('reply address')}@x.example`,
      ...vectors.flatMap((v, i) => [`af: ${v.replace(/ /g, '/')}${t}.a${i}@x.example`,
        `rf: ${v.replace(/ /g, '/')}${t}.r${i}@x.example`]), 'has_checksum 0', ''].join('\n') },
  { field: 'book names', record: (t) => [`addr_books ${tagged(t).join(',')},friends`, 'abo friends', 'add_book friends'],
    pages: ['addresses', 'wml addresses'] },
  { field: 'shared book names', record: (t) => [`gaddr_books ${tagged(t).join(',')}`], pages: ['addresses'] },
  { field: 'address book', file: 'friends.abk', pages: ['reply', 'book', 'wml compose'],
    text: (t) => vectors.flatMap((v, i) => [`${v} ${t} = ${t}.a${i}@x.example`, addr(v, t, i)]).join('\n') },
  { field: 'screening lists', file: 'kuser.dat', pages: ['screening'],
    text: (t) => ['friend', 'gen_friend', 'hostile', 'gen_hostile', 'offer']
      .flatMap((k) => tagged(t).map((v) => `${k} ${v}`)).join('\r\n') + '\r\n' },
  { field: 'spell words', file: 'words.usr', text: (t) => `${tagged(t).join('\n')}\n`,
    pages: ['own words', 'wml own words'] },
].map((f, i) => ({ ...f, tag: `tag${i}x` }));

// tagOf - the tag of a field of the table
function tagOf(name) { return fields.find((f) => f.field === name).tag; }

// pophostReply - the record's mail account line with its reply address set
function pophostReply(record, value) {
  const line = record.split('\n').find((l) => l.startsWith('pophost 0 '));
  assert.ok(line, `the record has a mail account: ${record}`);
  const f = line.split('\t');
  f[4] = value;
  return f.join('\t');
}

// plant - every field of the table into the user's files
function plant() {
  const recordPath = path.join(userDir, 'user.dat');
  const record = readFileSync(recordPath, 'latin1');
  const lines = [];
  for (const f of fields) {
    if (f.record) lines.push(...f.record(f.tag, record));
    else {
      mkdirSync(f.dir || userDir, { recursive: true });
      writeFileSync(path.join(f.dir || userDir, f.file), f.text(f.tag));
    }
  }
  appendFileSync(recordPath, `${lines.join('\n')}\nhas_checksum 0\n`);
}

// shown - the problem when a page does not show a field it should
function shownProblems(what, text) {
  return fields.filter((f) => f.pages.includes(what) && !text.includes(f.tag))
    .map((f) => `${what}: the ${f.field} are not shown`);
}

let browser;
try {
  browser = await launchBrowser();
  const context = await browser.newContext();
  const page = await context.newPage();
  const origin = new URL(area.base).origin;
  const problems = watchPage(page, origin);
  const seen = [];
  const check = async (what) => {
    seen.push(what);
    const html = await page.content();
    if (process.env.HF_DUMP) writeFileSync(`${process.env.HF_DUMP}/${seen.length}-${what.replace(/ /g, '_')}.html`, html);
    if (/%%|Include file missing|Cannot open/.test(html)) problems.push(`${what}: template markers left`);
    problems.push(...shownProblems(what, html));
    for (const p of await pageProblems(page, origin, 'script, svg, img, iframe:not([src^="/"])')) problems.push(`${what}: ${p}`);
  };
  const go = (locator) => Promise.all([page.waitForNavigation(), locator.click()]);
  const nav = (name) => go(page.locator('header a', { hasText: name }));

  await page.goto(area.base);
  await page.fill('input[name="user"]', user);
  await page.fill('input[name="pass"]', 'pw-ok');
  await Promise.all([page.waitForNavigation(), page.press('input[name="pass"]', 'Enter')]);
  plant();

  // folder names: the list, the folder page
  await nav('Messages');
  await check('list');
  await go(page.locator('button[name="fld_manage"]').first());
  await check('folders');
  // the reply page: folder names, recent addresses and books in the To list
  await nav('Messages');
  await go(page.locator('table.messages a[href*="cmd=item"]').first());
  await check('message');
  await go(page.locator('a', { hasText: /^Reply$/ }).first());
  await check('reply');
  // the spell check: the user's own words
  await page.fill('textarea[name="message"]', 'helo wrld');
  await go(page.locator('button[name="spell_check"]'));
  await check('spelling');
  await go(page.locator('button[name="spell_edit"]'));
  await check('own words');
  // books, shared books and recent addresses; then a book opened by name
  await nav('Addresses');
  await check('addresses');
  await page.fill('input[name="abook_edit"]', 'friends');
  await go(page.locator('button[name="edit_abook"]'));
  await check('book');
  // settings values, the account, the own lists; then the pages it links
  await nav('Settings');
  await check('settings');
  for (const [link, what] of [['Filter rules', 'rules'], ['Screening settings', 'screening'],
    ['Child accounts', 'children']]) {
    await go(page.locator('a', { hasText: link }));
    await check(what);
    if (what === 'children') {
      await page.selectOption('select[name="child_edit"]', 'kid@127.0.0.1');
      await go(page.locator('button[name="child_show"]'));
      await check('child lists');
    }
    await nav('Settings');
  }
  await go(page.locator('button[name="pass0"]'));
  await check('password');

  // The WML set: decks are fetched as a WAP browser would, and parsed.
  const wml = (await browser.newContext()).request;
  const deckProblems = async (what, text) => {
    seen.push(what);
    if (process.env.HF_DUMP) writeFileSync(`${process.env.HF_DUMP}/${seen.length}-${what.replace(/ /g, '_')}.wml`, text);
    const parsed = await page.evaluate((t) => {
      const d = new DOMParser().parseFromString(t, 'text/xml');
      const bad = d.getElementsByTagName('parsererror').length ? ['not well-formed'] : [];
      for (const el of d.getElementsByTagName('*')) {
        if (['script', 'img', 'svg', 'title', 'textarea', 'i', 'b'].includes(el.localName)) bad.push(`<${el.localName}>`);
        for (const a of el.attributes) {
          if (a.name.startsWith('on') || a.name === 'autofocus') bad.push(a.name);
          // a WAP browser puts a variable's value in for "$(name)"
          if (/(^|[^$])\$\(utoken\)/.test(a.value)) bad.push(`variable in ${a.name}`);
        }
      }
      if (/(^|[^$])\$\(utoken\)/.test(d.documentElement ? d.documentElement.textContent : '')) bad.push('variable in text');
      return bad;
    }, text);
    if (/%%|Include file missing/.test(text)) parsed.push('template markers left');
    for (const p of parsed) problems.push(`${what}: ${p}`);
    problems.push(...shownProblems(what, text));
  };
  const list = await wmlLogin(wml, wmlBase, user, 'pw-ok');
  await deckProblems('wml list', list);
  const utoken = decodeURIComponent(list.match(/utoken=([^&"]*)/)[1]);
  // the decks the WML pages reach: links (GET) and their buttons (POST)
  const get = async (what, cmd) =>
    deckProblems(what, await (await wml.get(`${wmlBase}?cmd=${cmd}&utoken=${encodeURIComponent(utoken)}`)).text());
  const post = async (what, form) =>
    deckProblems(what, await (await wml.post(wmlBase, { form: { utoken, ...form } })).text());
  await get('wml settings', 'config');
  await get('wml rules', 'rules');
  await get('wml addresses', 'pick_edit');
  await post('wml book', { cmd: 'edit_abook', abook_edit: 'friends' });
  await get('wml children', 'child_show');
  await get('wml screening', 'kconf');
  await get('wml compose', 'send');
  await post('wml folders', { fld_manage: '1' });
  await post('wml own words', { spell_edit: '1' });

  assert.deepEqual(problems, []);
  console.log(`${fields.length} stored fields x ${vectors.length} vectors on ${seen.length} pages and decks: ok`);
} finally {
  if (browser) await browser.close();
  area.stop();
}
