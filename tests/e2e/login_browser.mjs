// login_browser.mjs - the login road in headless Chromium, through lighttpd
// serving the built fendra and the real Dovecot: a wrong password shows the
// login page again with the reason; a login with "remember me" lands on the
// new-user page; from there every link of the pages (the list, the frame,
// the new-user form) answers with a page of the system; signing out ends
// the session and the remembered login, so back and reload show no mail and
// reopening the program asks for the password; a remembered login by GET
// hands the browser its session cookies and the session goes on.
import path from 'node:path';
import assert from 'node:assert/strict';
import { webArea, launchBrowser, peersOrSkip, peerUser } from './web_area.js';

peersOrSkip('POP_PORT');

// A web server of this test's own, so its settings file is nobody else's.
const user = `br${process.pid}`;
peerUser(user, 'pw-ok');
const area = await webArea(['pophost 127.0.0.1', `port ${process.env.POP_PORT}`, 'debug true']);

let browser;
try {
  browser = await launchBrowser();
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const base = area.base;
  const cookie = async (name) => (await context.cookies()).find((c) => c.name === name);

  // the login page names the product every page of the system names
  const first = await page.goto(base);
  const product = (await page.title()).replace(/^Sign in - /, '');
  assert.ok(product && product !== (await page.title()), await page.title());
  const quoted = product.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

  // systemPage - an answer that is a whole page of the system: nothing
  // before or after the document, its title, no raw error line
  async function systemPage(resp, what) {
    assert.ok(resp, `${what}: no answer`);
    assert.equal(resp.status(), 200, what);
    assert.match(resp.headers()['content-type'] || '', /^text\/html/, what);
    const text = await resp.text();
    assert.match(text.trimStart(), /^<!DOCTYPE html>/i, `${what}: ${text.slice(0, 300)}`);
    assert.match(text.trimEnd(), /<\/html>$/i, `${what}: ${text.slice(-300)}`);
    assert.match(text, new RegExp(`<title>[^<]* - ${quoted}</title>`), `${what}: ${text.slice(0, 300)}`);
    assert.doesNotMatch(text, /Error processing command|^-ERR|^\+OK|%%[a-z_]+%%/m, what);
    return text;
  }
  // links - the page's own links to the program, but the sign-out ones
  async function links() {
    const hrefs = await page.$$eval('a[href], iframe[src]', (els) => els.map((e) => e.href || e.src));
    return [...new Set(hrefs.map((h) => h.split('#')[0]))]
      .filter((h) => h.startsWith(base) && h !== base && !/cmd=logout/.test(h));
  }
  // follow - every link of the page, and the links of those pages, once
  async function follow(seen) {
    const here = page.url();
    const level1 = await links();
    for (const href of level1) {
      if (seen.has(href)) continue;
      seen.add(href);
      await systemPage(await page.goto(href), href);
      for (const next of await links()) {
        if (seen.has(next)) continue;
        seen.add(next);
        await systemPage(await page.goto(next), next);
      }
    }
    return here;
  }
  async function login(pass, button, remember) {
    // flogin: the login page even when a remembered login would answer
    await systemPage(await page.goto(`${base}?cmd=flogin`), 'login page');
    await page.fill('input[name="user"]', user);
    await page.fill('input[name="pass"]', pass);
    if (remember) await page.check('input[name="set_cookie"]');
    const [resp] = await Promise.all([page.waitForNavigation(), page.click(`button[name="${button}"]`)]);
    return systemPage(resp, `login ${button}`);
  }
  await systemPage(first, 'login page');

  // a wrong password: the login page again, the name kept, the reason
  // shown and the W-lines only in the log
  const wrong = await login('pw-wrong', 'login', false);
  assert.match(wrong, /Sign in/);
  assert.match(wrong, /Login failed, try again/);
  assert.doesNotMatch(wrong, /W1[345]:|W20:|POP open failed/);
  assert.equal(await page.inputValue('input[name="user"]'), user);

  // log in, remembered: a new user lands on the welcome page
  const welcome = await login('pw-ok', 'login', true);
  assert.match(welcome, /<title>Welcome - /);
  for (const c of ['utok', 'utokc']) {
    const k = await cookie(c);
    assert.ok(k && k.httpOnly && k.sameSite === 'Lax', `${c}: ${JSON.stringify(k)}`);
  }
  // the new-user form, then every link from where it leads
  const [saved] = await Promise.all([page.waitForNavigation(), page.click('button[name="saveconfig"]')]);
  await systemPage(saved, 'new-user form');
  const seen = new Set();
  await follow(seen);
  // later requests carry the session; a reload stays logged in
  await page.goto(`${base}?cmd=check`);
  assert.match(await page.innerText('body'), /^\+OK/);
  await page.reload();
  assert.match(await page.innerText('body'), /^\+OK/);

  // the welcome page ends the first login before the remembered login,
  // which the next login sets
  await login('pw-ok', 'login', true);
  for (const c of ['fdrid', 'fdrsig']) {
    const k = await cookie(c);
    assert.ok(k && k.httpOnly && k.sameSite === 'Lax', `${c}: ${JSON.stringify(k)}`);
  }
  await follow(seen);

  // in frames: the frame page, its frame and each of its links
  await login('pw-ok', 'loginframe', true);
  assert.ok(await page.$('iframe#main'), await page.content());
  await follow(seen);

  // the list by the program's address (the remembered login), then sign
  // out by its own link: back and reload ask the program again, which
  // shows no mail any more
  await login('pw-ok', 'login', true);
  const list = await systemPage(await page.goto(base), 'the list');
  assert.match(list, /cmd=checknew/);
  const [out] = await Promise.all([page.waitForNavigation(), page.click('a[href*="cmd=logout"]')]);
  assert.match(await systemPage(out, 'sign out'), /<title>Signed out - /);
  assert.equal(await cookie('fdrid'), undefined);
  assert.equal(await cookie('fdrsig'), undefined);
  for (const [what, go] of [['back', () => page.goBack()], ['reload', () => page.reload()]]) {
    const text = await systemPage(await go(), `${what} after sign out`);
    assert.doesNotMatch(text, /cmd=checknew|Sign out/, `${what}: ${text}`);
  }
  // reopening the program asks for the password again
  const reopened = await systemPage(await page.goto(base), 'reopened after sign out');
  assert.match(reopened, /<title>Sign in - /);
  // the session test is refused: a page of its own with the reason in its
  // place for errors
  await page.goto(`${base}?cmd=check`);
  assert.doesNotMatch(await page.innerText('body'), /^\+OK|-ERR/);
  assert.match(await page.title(), /Sign in|Signed out/);
  assert.match(await page.innerText('[role="alert"]'), /\S/);

  // a remembered login by GET, as when the browser was closed and opened
  // again: the cookies of the session come with its first page and the
  // next request passes the browser binding
  await login('pw-ok', 'login', true);
  const kept = (await context.cookies()).filter((c) => c.name.startsWith('fdr'));
  assert.equal(kept.length, 2, JSON.stringify(kept));
  await context.clearCookies();
  await context.addCookies(kept);
  const remembered = await systemPage(await page.goto(base), 'remembered login');
  assert.doesNotMatch(remembered, /<title>Sign in - /);
  assert.ok(await cookie('utokc'), JSON.stringify(await context.cookies()));
  await page.goto(`${base}?cmd=check`);
  assert.match(await page.innerText('body'), /^\+OK/);

  // back after signing out from the page the login's form answered: that
  // answer was a redirect, so history holds its GET, not the form; back
  // and reload ask the program again, which signs nobody in
  const landed = await login('pw-ok', 'login', true);
  assert.match(landed, /cmd=checknew/);
  const [out1] = await Promise.all([page.waitForNavigation(), page.click('a[href*="cmd=logout"]')]);
  assert.match(await systemPage(out1, 'sign out'), /<title>Signed out - /);
  for (const [what, go] of [['back', () => page.goBack()], ['reload', () => page.reload()]]) {
    const resp = await go();
    assert.equal(resp.request().method(), 'GET', what);
    assert.doesNotMatch(await page.content(), /cmd=checknew/, what);
  }
  await page.goto(`${base}?cmd=check`);
  assert.doesNotMatch(await page.innerText('body'), /^\+OK/);

  assert.deepEqual(errors, []);
  console.log(`login road in the browser: ok (${seen.size} links followed)`);
} finally {
  if (browser) await browser.close();
  area.stop();
}
