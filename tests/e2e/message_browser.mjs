// message_browser.mjs - reading mail in headless Chromium: a user with a
// mailbox on Dovecot logs in through lighttpd, opens each message from the
// list by its link (plain text, HTML, alternative, an inline image by
// content id, hostile HTML, uuencoded files, an attachment), downloads the
// attachment byte for byte, answers one; no script runs, no dialog opens and
// nothing is requested from anywhere but the server itself.
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, peersOrSkip, peerUser, peerDrop, watchPage } from './web_area.js';

peersOrSkip('POP_PORT');
const src = process.env.FENDRA_SOURCE_DIR;
const area = await webArea(['pophost 127.0.0.1', `port ${process.env.POP_PORT}`, 'debug true']);
rmSync(path.join(area.dir, 'templates/marble/newuser.tpl'));

const user = `mb${process.pid}`;
peerUser(user, 'pw-ok');
let n = 0;
function drop(subject, headers, body) {
  n += 1;
  const file = path.join(area.dir, `msg${n}.eml`);
  const date = new Date(Date.UTC(2026, 0, 1, 8, n)).toUTCString().replace('GMT', '+0000');
  writeFileSync(file, [`Message-ID: <mb${n}.${process.pid}@x.example>`, `Date: ${date}`,
    'From: Ada <ada@x.example>', `To: ${user}@x.example`, `Subject: ${subject}`, ...headers, '',
    ...body, ''].join('\r\n'));
  peerDrop(user, file);
}
const attachment = Buffer.from(Array.from({ length: 3000 }, (_, i) => (i * 37) % 256));
const b64 = (buf) => buf.toString('base64').match(/.{1,76}/g);
const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const hostile = [
  '<p>Hostile <b>but harmless</b></p>',
  '<script>alert("script")</script><img src=x onerror="alert(\'onerror\')">',
  '<a href="javascript:alert(\'link\')">click</a>',
  '<iframe src="http://evil.invalid/frame"></iframe><object data="http://evil.invalid/o"></object>',
  '<form action="http://evil.invalid/f"><input name=q></form><link rel=stylesheet href="http://evil.invalid/s.css">',
  '<div style="background:url(http://evil.invalid/bg.png)">bg</div><style>@import "http://evil.invalid/i.css";</style>',
  '<meta http-equiv="refresh" content="0;url=http://evil.invalid/r"><base href="http://evil.invalid/">',
  '<svg><image href="http://evil.invalid/svg.png"/><script>alert("svg")</script></svg>',
  '<video poster="http://evil.invalid/p.png"></video><img srcset="http://evil.invalid/s.png 1x" src="data:image/png;base64,' +
    png.toString('base64') + '">',
  '<table background="http://evil.invalid/t.png"><tr><td>cell</td></tr></table>',
];
drop('Plain text', [], ['Hello <Ann> & friends,', 'see https://example.org/ for more.']);
drop('Hostile HTML', ['MIME-Version: 1.0', 'Content-Type: text/html', 'Content-Transfer-Encoding: quoted-printable'],
  hostile.join('').replace(/=/g, '=3D').match(/.{1,70}/g).map((l) => `${l}=`).concat(['']));
drop('Alternative', ['MIME-Version: 1.0', 'Content-Type: multipart/alternative; boundary="alt"'],
  ['--alt', 'Content-Type: text/plain', '', 'plain version', '--alt', 'Content-Type: text/html', '',
    '<p>The <i>rich</i> version</p>', '--alt--']);
drop('Inline picture', ['MIME-Version: 1.0', 'Content-Type: multipart/related; boundary="rel"'],
  ['--rel', 'Content-Type: text/html', '', '<p>Logo: <img src="cid:logo@x.example" alt="logo"></p>', '--rel',
    'Content-Type: image/png; name="logo.png"', 'Content-Transfer-Encoding: base64',
    'Content-ID: <logo@x.example>', '', ...b64(png), '--rel--']);
drop('Report with attachment', ['MIME-Version: 1.0', 'Content-Type: multipart/mixed; boundary="mix"'],
  ['--mix', 'Content-Type: text/plain', '', 'The report is attached.', '--mix',
    'Content-Type: application/octet-stream; name="report.bin"', 'Content-Transfer-Encoding: base64',
    'Content-Disposition: attachment; filename="report.bin"', '', ...b64(attachment), '--mix--']);
const partScript = Buffer.from('<script>alert("part ran")</script><svg xmlns="http://www.w3.org/2000/svg" onload="alert(1)"/>');
drop('Hostile parts', ['MIME-Version: 1.0', 'Content-Type: multipart/related; boundary="rel"'],
  ['--rel', 'Content-Type: text/html', '',
    '<p><a href="cid:p1@x.example">first part</a> <a href="cid:p2@x.example">second part</a></p>', '--rel',
    'Content-Type: text/plain;, text/html', 'Content-ID: <p1@x.example>', '', partScript.toString(), '--rel',
    'Content-Type: image/png;,image/svg+xml', 'Content-Transfer-Encoding: base64', 'Content-ID: <p2@x.example>', '',
    ...b64(partScript), '--rel--']);
drop('Hostile whole body', ['MIME-Version: 1.0', 'Content-Type: text/plain;,text/xml; name="page.xml"',
  'Content-Transfer-Encoding: base64'], b64(partScript));

let browser;
try {
  browser = await launchBrowser();
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const origin = new URL(area.base).origin;
  const problems = watchPage(page, origin);
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`${r.status()} ${r.url()}`); });

  await page.goto(area.base);
  await page.fill('input[name="user"]', user);
  await page.fill('input[name="pass"]', 'pw-ok');
  await Promise.all([page.waitForNavigation(), page.press('input[name="pass"]', 'Enter')]);
  const subjects = ['Plain text', 'Hostile HTML', 'Alternative', 'Inline picture', 'Hostile parts',
    'Hostile whole body', 'Report with attachment'];
  for (const subject of subjects) {
    await page.locator('table.messages a', { hasText: subject }).first().click();
    await page.waitForLoadState('load');
    const body = await page.locator('.mail .body').innerHTML();
    assert.match(await page.locator('h1').innerText(), new RegExp(subject));
    if (subject === 'Plain text') {
      assert.match(await page.locator('.mail .body').innerText(), /Hello <Ann> & friends,/);
    } else if (subject === 'Hostile HTML') {
      assert.match(body, /<b>but harmless<\/b>/);
      assert.doesNotMatch(body, /<script|onerror|javascript:|<iframe|<object|<form|<svg|<meta|<base|<link|url\(/i);
      await page.locator('.mail .body a', { hasText: 'click' }).click().catch(() => {});
      await page.waitForTimeout(200);
      assert.equal(await page.evaluate(() => document.scripts.length), 0);
    } else if (subject === 'Alternative') {
      assert.match(body, /<i>rich<\/i>/);
      assert.doesNotMatch(body, /plain version/);
    } else if (subject === 'Inline picture') {
      const width = await page.locator('.mail .body img').first().evaluate((img) => img.complete && img.naturalWidth);
      assert.equal(width, 1, 'the inline picture loads through its part link');
      assert.equal(await page.locator('.mail .body img').count(), 1, 'the picture is shown once');
    } else if (subject.startsWith('Hostile ')) {
      // a part typed as a list of types is a file to save: the click
      // downloads it, nothing of it runs in the server's pages
      const labels = subject === 'Hostile parts' ? ['first part', 'second part'] : ['page.xml'];
      for (const label of labels) {
        // the browser holds back more than one download of a tab: each in a
        // tab of its own, opened on this message
        const tab = await context.newPage();
        tab.on('dialog', (d) => { problems.push(`dialog: ${d.message()}`); d.dismiss(); });
        tab.on('pageerror', (e) => problems.push(`script error: ${e}`));
        await tab.goto(page.url());
        const link = tab.locator('.mail a', { hasText: label }).first();
        const [download] = await Promise.all([tab.waitForEvent('download'), link.click()]);
        const saved = path.join(area.dir, 'hostile.part');
        await download.saveAs(saved);
        assert.equal(readFileSync(saved).toString().trimEnd(), partScript.toString(), label);
        assert.equal(await tab.evaluate(() => document.scripts.length), 0);
        await tab.close();
      }
      assert.equal(await page.evaluate(() => document.scripts.length), 0);
    } else {
      const link = page.locator('.mail a', { hasText: 'report.bin' }).first();
      const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
      const saved = path.join(area.dir, 'downloaded.bin');
      await download.saveAs(saved);
      assert.deepEqual(readFileSync(saved), attachment);
      // answer it: the reply page quotes the text
      await Promise.all([page.waitForNavigation(), page.locator('a', { hasText: /^Reply$/ }).click()]);
      assert.match(await page.locator('textarea[name="message"]').inputValue(), />The report is attached\./);
      assert.equal(await page.locator('input[name="subject"]').inputValue(), `Re: ${subject}`);
    }
    await Promise.all([page.waitForNavigation(), page.locator('header a', { hasText: 'Messages' }).click()]);
  }
  assert.deepEqual(problems, []);
  console.log('reading mail in the browser: ok');
} finally {
  if (browser) await browser.close();
  area.stop();
}
