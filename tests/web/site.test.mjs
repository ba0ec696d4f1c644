// The page's build steps: its scripts lose their comments and keep their meaning
// (web/minify.mjs), and web/make-site.mjs fills in the page for the address it is served at and
// versions the service worker by the site's files.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { minify, minifyCss } from '../../web/minify.mjs';
import { root } from './support.mjs';

let work;
before(() => { work = fs.mkdtempSync(path.join(os.tmpdir(), 'bbsads-site-')); });
after(() => fs.rmSync(work, { recursive: true, force: true }));

test('a script without its comments means the same', () => {
  const cases = [
    // A line break that ends a statement stays one.
    ['function f() {\n  return // nothing after it\n    1;\n}\nreturn f();', undefined, 'nothing'],
    ['let a = 1 /* one */ + 2  // three\n;return a;', 3, 'three'],
    ['const s = "// a string /* too */";\nreturn s.length;', 21, ''],
    ['return /\\/\\/x/.test("a//x") && 6 / 2 / 3;', 1, ''],
    ['const x = 2;\nreturn `  two:\n    ${x /* here */ + 0}  `;', '  two:\n    2  ', 'here'],
    ['let i = 0\n/* a comment\nover lines */\n++i\nreturn i', 1, 'over'],
    ['const o = { a: 1 };\nreturn o\n.a;', 1, ''],
  ];
  for (const [source, value, comment] of cases) {
    const made = minify(source);
    if (comment) assert.ok(!made.includes(comment), made);
    assert.deepEqual(new Function(made)(), value, source);
    assert.deepEqual(new Function(source)(), value, source);
  }
  // Each of the page's scripts is still a script, and smaller.
  for (const name of fs.readdirSync(path.join(root, 'web')).filter((n) => n.endsWith('.js'))) {
    const source = fs.readFileSync(path.join(root, 'web', name), 'utf8');
    const made = minify(source);
    assert.ok(made.length < 0.85 * source.length, name);
    const file = path.join(work, name);
    fs.writeFileSync(file, made);
    const check = spawnSync(process.execPath, ['--check', file], { encoding: 'utf8' });
    assert.equal(check.status, 0, `${name}: ${check.stderr}`);
  }
});

test('a style sheet without its comments keeps its rules and strings', () => {
  const source = '/* the page */\na[title="/* kept */"] {\n  color: red; /* gone */\n}\n\n\n' +
                 "b::after { content: '\\'/*'; }\n";
  assert.equal(minifyCss(source), 'a[title="/* kept */"] {\ncolor: red;\n}\nb::after { content: \'\\\'/*\'; }\n');
  const sheet = fs.readFileSync(path.join(root, 'web/style.css'), 'utf8');
  const made = minifyCss(sheet);
  assert.ok(made.length < 0.85 * sheet.length);
  // Every rule of the sheet is there, as many as before.
  assert.equal(made.split('{').length, sheet.replace(/\/\*[\s\S]*?\*\//g, '').split('{').length);
});

test("the page names the address it is served at, and the worker's version follows the site's " +
     'files', () => {
  // Pictures as preview_frame writes them, and a small site.
  const pictures = path.join(work, 'pictures');
  fs.mkdirSync(pictures);
  fs.writeFileSync(path.join(pictures, 'preview.rgb'), Buffer.alloc(1200 * 630 * 3));
  fs.writeFileSync(path.join(pictures, 'icon-32.rgb'), Buffer.alloc(32 * 32 * 3, 0x20));
  fs.writeFileSync(path.join(pictures, 'strip-items.html'), '    <li>tuh</li>\n');
  fs.writeFileSync(path.join(pictures, 'message.html'), 'THE UNDERHALL &amp; @SITE_URL@');
  const site = path.join(work, 'site');
  fs.mkdirSync(site);
  fs.writeFileSync(path.join(site, 'tune.rad'), 'a tune');
  const make = (...args) => spawnSync(process.execPath, [path.join(root, 'web/make-site.mjs'),
                                                         path.join(root, 'web/index.html'), site,
                                                         pictures, ...args],
                                      { encoding: 'utf8' });
  const version = () => fs.readFileSync(path.join(site, 'sw.js'), 'utf8').match(/kVersion = '(\w{16})'/)[1];

  let r = make('--site-url', 'https://tuh.example/ads', 'tune.rad');
  assert.equal(r.status, 0, r.stderr);
  const html = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  assert.match(html, /<meta property="og:url" content="https:\/\/tuh\.example\/ads\/">/);
  assert.match(html, /<meta property="og:image" content="https:\/\/tuh\.example\/ads\/preview\.png">/);
  assert.match(html, /<code>&lt;iframe src="https:\/\/tuh\.example\/ads\/\?embed=loader" /);
  assert.match(html, /<li><a href="tune.rad" download>tune.rad<\/a>, 6 bytes: /);
  // The texts go in as they are, marks and all.
  assert.match(html, /<p class="message">THE UNDERHALL &amp; @SITE_URL@<\/p>/);
  assert.match(html, /<ol class="strip-lines">\n {4}<li>tuh<\/li>\n {4}<\/ol>/);
  assert.deepEqual(fs.readdirSync(site).sort(), ['icon-32.png', 'index.html', 'preview.png', 'sw.js', 'tune.rad']);
  const first = version();

  // The same again: the same version; a file changed, or the address: another.
  assert.equal(make('--site-url', 'https://tuh.example/ads', 'tune.rad').status, 0);
  assert.equal(version(), first);
  fs.writeFileSync(path.join(site, 'tune.rad'), 'another tune');
  assert.equal(make('--site-url', 'https://tuh.example/ads', 'tune.rad').status, 0);
  const second = version();
  assert.notEqual(second, first);
  assert.equal(make('tune.rad').status, 0);
  assert.notEqual(version(), second);
  assert.doesNotMatch(fs.readFileSync(path.join(site, 'index.html'), 'utf8'), /og:url/);

  // A picture of the wrong size: one line, and the site as it was.
  fs.writeFileSync(path.join(pictures, 'icon-32.rgb'), Buffer.alloc(10));
  const before = fs.readFileSync(path.join(site, 'index.html'));
  r = make('tune.rad');
  assert.equal(r.status, 1);
  assert.equal(r.stderr, `make-site: ${path.join(pictures, 'icon-32.rgb')}: 10 bytes, not a picture of 32x32\n`);
  assert.deepEqual(fs.readFileSync(path.join(site, 'index.html')), before);
});
