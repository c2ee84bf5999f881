// template_xss.mjs - request values never become markup in a distributed page
//
// Every "set_" variable of a request sets a template variable. For each
// page of templates/marble and each vector of the table below, headless
// Chromium posts a form that sets every variable the templates name to the
// vector and asks for that page (the `page` variable), then focuses and
// hovers every element of the page and of its frames. No script may run, no
// dialog may open, no element may carry an event handler attribute, and
// every link, frame and form points into the program itself. The two GET
// vectors found by hand (a cookie checkbox attribute, a "Newer" link) are
// rows of their own.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { launchChromium, servedOrSkip, src } from '../support/browser.mjs';

const tplDir = path.join(src, 'templates/marble');
const served = servedOrSkip('xsstest', [`templates ${tplDir}`, 'pophost mail.x.example']);
const program = served.program;

// Every page and every variable name the distributed templates use.
const pages = readdirSync(tplDir).filter((f) => f.endsWith('.tpl')).map((f) => f.slice(0, -4));
const directiveWords = new Set(['else', 'endif', 'ifdef', 'ifndef', 'include', 'begin_list', 'end_list',
  'ifequal', 'ifnequal', 'ifinstr', 'ifninstr', 'set']);
const names = new Set();
for (const f of readdirSync(tplDir)) {
  for (const m of readFileSync(path.join(tplDir, f), 'latin1').matchAll(/%%([a-z_0-9]+)%%/g))
    if (!directiveWords.has(m[1])) names.add(m[1]);
}
for (const n of ['cookie_set', 'pop_del0', 'isframes', 'b_list_prev', 'b_list_next', 'docmd']) names.add(n);

// The vectors: each tries to leave the value's place in its own way.
const vectors = [
  '"><img src=x onerror=alert(1)>',
  "' autofocus onfocus=alert(2) x='",
  'javascript:alert(3)',
  'id=x onfocus=alert(4) autofocus ',
  '</title><script>alert(5)</script>',
  'x onmouseover=alert(6) style=position:fixed;inset:0',
  '/cgi-bin/xsstest" onfocus="alert(7)" autofocus="',
  '&#34; onfocus=alert(8) autofocus x=&#34;',
];

// frameProblems - what a frame of the page shows that it must not
async function frameProblems(frame) {
  return frame.evaluate(({ program }) => {
    const bad = [];
    if (document.querySelectorAll('script').length) bad.push('a script element');
    for (const el of document.querySelectorAll('*')) {
      for (const a of el.attributes) {
        if (a.name.startsWith('on')) bad.push(`<${el.tagName.toLowerCase()} ${a.name}>`);
        if (['href', 'src', 'action'].includes(a.name)) {
          const v = a.value.trim();
          const ok = v === '' || v.startsWith('#') || v === 'data:,' || v.startsWith(program) ||
            v.startsWith('https://pelmora.example/');
          if (!ok) bad.push(`<${el.tagName.toLowerCase()} ${a.name}="${v}">`);
        }
      }
    }
    return bad;
  }, { program });
}

// exercise - focus and hover everything a user could reach in every frame.
// The events go to each element from inside the page, in one round trip a
// frame: a pointer hover from outside waited for each hidden field in turn,
// which made this test one of the slowest of the run.
async function exercise(page) {
  for (const frame of page.frames()) {
    await frame.evaluate(() => {
      const hover = ['pointerover', 'pointerenter', 'mouseover', 'mouseenter', 'pointermove', 'mousemove'];
      for (const el of document.querySelectorAll('a, input, button, iframe, label, p, div')) {
        el.focus();
        for (const type of hover) el.dispatchEvent(new MouseEvent(type, { bubbles: !type.endsWith('enter') }));
      }
    }).catch(() => {});
  }
  await page.waitForTimeout(50);
}

let browser;
const failures = [];
try {
  browser = await launchChromium();
  const cases = [];
  for (const p of pages)
    for (const v of vectors) cases.push({ what: `${p} page, vector ${JSON.stringify(v)}`, page: p, vector: v });
  cases.push({ what: 'login page, cookie checkbox by GET', get: '?set_cookie_set=id=x%20onfocus=alert(9)%20autofocus' });
  cases.push({ what: 'list page, Newer link by GET', get: '?page=list&set_b_list_prev=javascript:alert(10)' });
  // runCase - one page with one vector, its problems into failures
  async function runCase(c) {
    const page = await browser.newPage();
    const seen = [];
    page.on('dialog', async (d) => { seen.push(`dialog: ${d.message()}`); await d.dismiss(); });
    page.on('pageerror', (e) => seen.push(`script error: ${e}`));
    if (c.get) {
      await page.goto(served.url + c.get);
    } else {
      await page.goto(served.url);
      const fields = { page: c.page };
      for (const n of names) fields[`set_${n}`] = c.vector;
      await Promise.all([
        page.waitForNavigation(),
        page.evaluate(({ action, fields }) => {
          const f = document.createElement('form');
          f.method = 'post';
          f.action = action;
          for (const [k, v] of Object.entries(fields)) {
            const i = document.createElement('input');
            i.type = 'hidden';
            i.name = k;
            i.value = v;
            f.append(i);
          }
          document.body.append(f);
          f.submit();
        }, { action: program, fields }),
      ]);
    }
    await page.waitForLoadState('load');
    await exercise(page);
    for (const frame of page.frames()) seen.push(...await frameProblems(frame));
    const html = await page.content();
    if (/%%|Include file missing|Cannot open/.test(html)) seen.push('template markers left');
    if (seen.length) failures.push(`${c.what}: ${seen.join('; ')}`);
    await page.close();
  }
  // The cases are independent pages: a few at once, each in a page of its own.
  const queue = [...cases];
  await Promise.all(Array.from({ length: 4 }, async () => {
    for (let c = queue.shift(); c; c = queue.shift()) await runCase(c);
  }));
  assert.deepEqual(failures, []);
  console.log(`request values in ${pages.length} pages x ${vectors.length} vectors, 2 GET vectors: ok`);
} finally {
  if (browser) await browser.close();
  served.cleanup();
}
