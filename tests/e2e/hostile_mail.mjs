// hostile_mail.mjs - hostile headers and stored fields never become markup
//
// A user of Dovecot gets mail whose subject and sender name hold vectors
// that try to leave their place, each as it is, base64 and quoted-printable
// encoded; the user's record holds folder names made of the same vectors.
// Headless Chromium logs in with the distributed HTML templates, opens the
// list, the folder page and every message by the pages' own links: no
// script runs, no dialog opens, no element carries an event handler and
// nothing is requested from outside. The same user signs in with the WML
// set: every deck of the list and of each message is well-formed XML with
// no element or attribute a vector brought in.
import { appendFileSync, chmodSync, copyFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, peersOrSkip, peerUser, peerDrop, watchPage, pageProblems, wmlLogin } from './web_area.js';

peersOrSkip('POP_PORT');
const area = await webArea(['pophost 127.0.0.1', `port ${process.env.POP_PORT}`]);
rmSync(path.join(area.dir, 'templates/marble/newuser.tpl'));
// The WML set: a second name of the program, whose settings say WML.
copyFileSync(path.join(area.dir, 'cgi/fendra'), path.join(area.dir, 'cgi/wmlmail'));
chmodSync(path.join(area.dir, 'cgi/wmlmail'), 0o755);
writeFileSync(path.join(area.dir, 'cgi/wmlmail.ini'), [`templates ${area.dir}/templates/wml`, 'wml true',
  `workarea ${area.dir}/work`, `log_file ${area.dir}/fendra.log`, 'pophost 127.0.0.1', `port ${process.env.POP_PORT}`,
  ''].join('\n'));
const wmlBase = area.base.replace(/fendra$/, 'wmlmail');
const user = `hm${process.pid}`;
peerUser(user, 'pw-ok');

const vectors = [
  '"><img src=x onerror=alert(1)>',
  "' autofocus onfocus=alert(2) x='",
  '</title><script>alert(3)</script>',
  '<svg onload=alert(4)>&#x3c;b&#x3e;',
];
const encodings = {
  raw: (v) => v,
  b: (v) => `=?utf-8?B?${Buffer.from(v).toString('base64')}?=`,
  q: (v) => `=?utf-8?Q?${[...Buffer.from(v)].map((c) => `=${c.toString(16).toUpperCase().padStart(2, '0')}`).join('')}?=`,
};
let n = 0;
for (const v of vectors) {
  for (const [name, enc] of Object.entries(encodings)) {
    n += 1;
    const file = path.join(area.dir, `msg${n}.eml`);
    writeFileSync(file, [`Message-ID: <hm${n}.${process.pid}@x.example>`,
      `Date: ${new Date(Date.UTC(2026, 0, 1, 8, n)).toUTCString().replace('GMT', '+0000')}`,
      `From: ${enc(v)} <ada@x.example>`, `To: ${user}@x.example`, `Subject: ${enc(v)} ${name}${n}`, '',
      `message ${n}`, ''].join('\r\n'));
    peerDrop(user, file);
  }
}

let browser;
try {
  browser = await launchBrowser();
  const context = await browser.newContext();
  const page = await context.newPage();
  const origin = new URL(area.base).origin;
  const problems = watchPage(page, origin);
  const check = async (what) => {
    for (const p of await pageProblems(page, origin)) problems.push(`${what}: ${p}`);
  };

  await page.goto(area.base);
  await page.fill('input[name="user"]', user);
  await page.fill('input[name="pass"]', 'pw-ok');
  await Promise.all([page.waitForNavigation(), page.press('input[name="pass"]', 'Enter')]);
  // stored fields: folder names of the same vectors, in the user's record
  const record = path.join(area.dir, 'work', `u_${user.slice(0, 2)}`, `${user}@127_0_0_1`, 'user.dat');
  appendFileSync(record, `${vectors.map((v, i) => `folder ${i + 3} ${v}`).join('\n')}\nhas_checksum 0\n`);
  await Promise.all([page.waitForNavigation(), page.locator('header a', { hasText: 'Messages' }).click()]);
  await check('list');
  const hrefs = [...new Set(await page.locator('table.messages a[href*="cmd=item"]')
    .evaluateAll((links) => links.map((a) => a.getAttribute('href'))))];
  assert.equal(hrefs.length, n, 'every message is listed');
  for (const href of hrefs) {
    await Promise.all([page.waitForNavigation(), page.locator(`table.messages a[href="${href}"]`).first().click()]);
    await check(`message ${href}`);
    await Promise.all([page.waitForNavigation(), page.locator('header a', { hasText: 'Messages' }).click()]);
  }
  await Promise.all([page.waitForNavigation(), page.locator('button[name="fld_manage"]').first().click()]);
  await check('folders');

  // The WML set: decks are fetched as a WAP browser would, and parsed.
  const wml = (await browser.newContext()).request;
  const deckLinks = (text) => [...text.matchAll(/href="([^"]*cmd=item[^"]*)"/g)].map((m) => m[1].replace(/&amp;/g, '&'));
  const deckProblems = async (what, text) => {
    const parsed = await page.evaluate((t) => {
      const d = new DOMParser().parseFromString(t, 'text/xml');
      const bad = d.getElementsByTagName('parsererror').length ? ['not well-formed'] : [];
      for (const el of d.getElementsByTagName('*')) {
        if (['script', 'img', 'svg', 'title'].includes(el.localName)) bad.push(`<${el.localName}>`);
        for (const a of el.attributes) if (a.name.startsWith('on') || a.name === 'autofocus') bad.push(a.name);
      }
      return bad;
    }, text);
    for (const p of parsed) problems.push(`${what}: ${p}`);
  };
  const list = await wmlLogin(wml, wmlBase, user, 'pw-ok');
  await deckProblems('wml list', list);
  const items = deckLinks(list);
  assert.ok(items.length > 0, `the WML list links its messages: ${list.slice(0, 400)}`);
  for (const href of items) await deckProblems(`wml ${href}`, await (await wml.get(new URL(href, wmlBase).href)).text());

  assert.deepEqual(problems, []);
  console.log(`${vectors.length} header vectors x ${Object.keys(encodings).length} encodings and stored folder names, ` +
    `HTML and WML: ok`);
} finally {
  if (browser) await browser.close();
  area.stop();
}
