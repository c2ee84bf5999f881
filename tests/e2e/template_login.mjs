// template_login.mjs - the distributed "marble" login page in a real browser
//
// lighttpd (started by scripts/test.sh) serves fendra under a name of this
// test's own, "tpltest", whose settings file points `templates` at the
// repository's templates/marble. Headless Chromium loads the login page,
// finds the login form with its fields, and sees no script error, no failed
// request and no leftover template markers; on a phone-sized screen the
// form still fits.
import path from 'node:path';
import assert from 'node:assert/strict';
import { launchChromium, servedOrSkip, src } from '../support/browser.mjs';

const served = servedOrSkip('tpltest', [`templates ${path.join(src, 'templates/marble')}`,
  'pophost mail.x.example']);

let browser;
try {
  browser = await launchChromium();
  const url = served.url;
  for (const viewport of [{ width: 1280, height: 800 }, { width: 360, height: 640 }]) {
    const page = await browser.newPage({ viewport });
    const problems = [];
    page.on('pageerror', (e) => problems.push(`script error: ${e}`));
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
    page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
    const answer = await page.goto(url);
    assert.equal(answer.status(), 200);
    assert.match(answer.headers()['content-type'], /^text\/html/);
    const html = await page.content();
    assert.doesNotMatch(html, /%%|Include file missing|Cannot open/, html);
    assert.equal(await page.locator('html').getAttribute('lang'), 'en');
    assert.match(await page.title(), /Sign in/);

    const form = page.locator('form#login');
    assert.equal(await form.count(), 1);
    assert.equal(await form.getAttribute('method'), 'post');
    assert.equal(await form.getAttribute('action'), '/cgi-bin/tpltest');
    assert.equal(await form.locator('input[name="cmd"]').inputValue(), 'login');
    for (const [name, type] of [['user', 'text'], ['pass', 'password'], ['pophost', 'text']]) {
      const input = form.locator(`input[name="${name}"]`);
      assert.equal(await input.getAttribute('type'), type, name);
      assert.ok(await input.isVisible(), `${name} is visible`);
      // every field has a label a screen reader announces
      const id = await input.getAttribute('id');
      assert.equal(await page.locator(`label[for="${id}"]`).count(), 1, `${name} has a label`);
    }
    assert.equal(await form.locator('input[name="pophost"]').inputValue(), 'mail.x.example');
    assert.match(await form.locator('input[name="tcode"]').inputValue(), /^\d+$/);
    assert.equal(await form.locator('input[type="checkbox"][name="set_cookie"]').count(), 1);
    assert.equal(await form.locator('button[type="submit"][name="login"]').count(), 1);
    assert.equal(await page.locator('script').count(), 0, 'the page needs no scripts');
    // nothing is wider than the screen
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(wide <= viewport.width, `page ${wide}px wide on a ${viewport.width}px screen`);
    assert.deepEqual(problems, []);
    await page.close();
  }
  console.log('marble login page in the browser: ok');
} finally {
  if (browser) await browser.close();
  served.cleanup();
}
