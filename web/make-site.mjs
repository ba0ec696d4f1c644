// Makes the page's own files while the page is built (run by node from host/web/CMakeLists.txt):
// its index.html, its preview picture and icons, and its service worker.
//
//   node make-site.mjs TEMPLATE SITE PICTURES [--site-url URL] [DOWNLOAD...]
//
// TEMPLATE is web/index.html (web/sw.js beside it is the worker's); SITE the folder of the
// page; PICTURES the folder preview_frame wrote (host/preview.h): the preview, 1200x630 RGB
// bytes, which becomes SITE/preview.png, each icon the same way, and the texts of the
// pictures, which go into the page. Each DOWNLOAD is a file in SITE that the page offers to
// take home; without any the page has no downloads. With --site-url the preview's address is
// absolute, as link previews want it, and the page names its own address, also in the line
// that shows a program on another site.
//
// The texts of the template that name the board (the title, the descriptions, the heading, the
// line about the board and the loader's picture) are the ones `advert --web`
// (tools/advert/page.cpp) gives the board's own advert (its name and letters), in the page it
// makes from this one; so are the names in manifest.webmanifest and the version in sw.js, and
// that advert's page is this page, file for file.
import fs from 'node:fs';
import path from 'node:path';

import { minify } from './minify.mjs';
import { encodePng } from './png.mjs';

const kPreviewWidth = 1200, kPreviewHeight = 630;  // host/preview.h's

// What each file the page may offer is.
const kDownloads = {
  'LOADER.COM': 'the loader for MS-DOS: a 386, with or without a coprocessor, VGA and an AdLib card, or DOSBox',
  'SCROLLER.COM': 'the scroller for MS-DOS: a 386, VGA and an AdLib card, or DOSBox',
  'tune.rad': "the loader's tune, a RAD 1.0 module for any RAD player",
};

function fail(text) {
  console.error(`make-site: ${text}`);
  process.exit(1);
}

// A file's bytes (or text), or the one line of why it cannot be read.
function read(file, encoding) {
  try {
    return fs.readFileSync(file, encoding);
  } catch (e) {
    return fail(`${file}: cannot be read (${e.code || e.message})`);
  }
}

const args = process.argv.slice(2);
let siteUrl = '';
const at = args.indexOf('--site-url');
if (at >= 0) {
  siteUrl = args[at + 1] || fail('--site-url needs an address');
  if (!siteUrl.endsWith('/')) siteUrl += '/';
  args.splice(at, 2);
}
const [template, site, pictures, ...downloads] = args;
if (!template || !site || !pictures) fail('usage: make-site.mjs TEMPLATE SITE PICTURES [--site-url URL] [DOWNLOAD...]');

// --- The pictures ---------------------------------------------------------------------------

function rgb(name, width, height) {
  const file = path.join(pictures, name);
  const bytes = read(file);
  if (bytes.length !== width * height * 3) {
    fail(`${file}: ${bytes.length} bytes, not a picture of ${width}x${height}`);
  }
  return encodePng(bytes, width, height);
}

const made = new Map();  // name -> bytes, of the files this writes
made.set('preview.png', rgb('preview.rgb', kPreviewWidth, kPreviewHeight));
let pictureNames = [];
try {
  pictureNames = fs.readdirSync(pictures).sort();
} catch (e) {
  fail(`${pictures}: cannot be read (${e.code || e.message})`);
}
for (const name of pictureNames) {
  const icon = /^icon-(\d+)\.rgb$/.exec(name);
  if (icon) made.set(`icon-${icon[1]}.png`, rgb(name, Number(icon[1]), Number(icon[1])));
}

// --- The page -------------------------------------------------------------------------------

function escape(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function size(bytes) {
  return bytes < 1024 ? `${bytes} bytes` : `${Math.round(bytes / 1024)} KB`;
}

let page = read(template, 'utf8');
const items = [];
for (const name of downloads) {
  const what = kDownloads[name] || fail(`${name}: not a file the page knows how to offer`);
  const file = path.join(site, name);
  if (!fs.existsSync(file)) fail(`${file}: not there`);
  items.push(`    <li><a href="${escape(name)}" download>${escape(name)}</a>, ` +
             `${size(fs.statSync(file).size)}: ${escape(what)}</li>`);
}
const block = /<!-- downloads -->\n([\s\S]*?)<!-- end downloads -->\n/;
if (!block.test(page)) fail(`${template}: no downloads block`);
page = page.replace(block, items.length > 0 ? (_, inner) => inner.replace('@DOWNLOADS@', items.join('\n')) : '');
page = page.replace('<!-- og:url -->', siteUrl ? `<meta property="og:url" content="${escape(siteUrl)}">` : '');
page = page.replaceAll('@SITE_URL@', escape(siteUrl))
  .replaceAll('@PREVIEW_WIDTH@', String(kPreviewWidth))
  .replaceAll('@PREVIEW_HEIGHT@', String(kPreviewHeight));
// The texts of the pictures last, so that nothing in them is taken for a mark.
const texts = {};
for (const [mark, file] of [['@STRIP_ITEMS@\n', 'strip-items.html'], ['@MESSAGE@', 'message.html']]) {
  if (!page.includes(mark)) fail(`${template}: no ${mark.trim()}`);
  texts[mark] = read(path.join(pictures, file), 'utf8');
}
const unfilled = (page.match(/@[A-Z_]+@/g) || []).filter((m) => !Object.keys(texts).some((k) => k.trim() === m));
if (unfilled.length > 0) fail(`${template}: ${unfilled[0]} is not filled in`);
for (const [mark, text] of Object.entries(texts)) page = page.replace(mark, () => text);
made.set('index.html', Buffer.from(page));

// --- The service worker ---------------------------------------------------------------------

// The site's version: the FNV-1a hash (64 bits) of every file of the site but the worker, in
// the order of their names, each as its name, a newline, its length, a newline and its bytes.
// tools/advert/page.cpp's site_version() is the same.
function siteVersion(files) {
  const prime = 0x100000001b3n, mask = (1n << 64n) - 1n;
  let h = 0xcbf29ce484222325n;
  const add = (bytes) => {
    for (const b of bytes) h = ((h ^ BigInt(b)) * prime) & mask;
  };
  for (const [name, bytes] of [...files].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0))) {
    add(Buffer.from(`${name}\n${bytes.length}\n`));
    add(bytes);
  }
  return h.toString(16).padStart(16, '0');
}

const files = new Map(made);
for (const name of fs.readdirSync(site)) {
  const file = path.join(site, name);
  if (name.startsWith('.') || name === 'sw.js' || files.has(name) || !fs.statSync(file).isFile()) continue;
  files.set(name, fs.readFileSync(file));
}
const worker = read(path.join(path.dirname(template), 'sw.js'), 'utf8');
if (!worker.includes("'@VERSION@'")) fail(`${path.join(path.dirname(template), 'sw.js')}: no '@VERSION@'`);
made.set('sw.js', Buffer.from(minify(worker).replace("'@VERSION@'", `'${siteVersion(files)}'`)));

// Each written whole or not at all, under a hidden name until then, which nothing copies from
// the site.
for (const [name, bytes] of made) {
  const part = path.join(site, `.${name}.part`);
  fs.writeFileSync(part, bytes);
  fs.renameSync(part, path.join(site, name));
}
