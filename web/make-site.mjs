// Makes the page's index.html and its preview picture while the page is built (run by node from
// host/web/CMakeLists.txt):
//
//   node make-site.mjs TEMPLATE SITE PICTURE [--site-url URL] [DOWNLOAD...]
//
// TEMPLATE is web/index.html; SITE the folder of the page; PICTURE the preview as
// preview_frame writes it (host/preview.h: 1200x630 RGB bytes), which becomes SITE/preview.png.
// Each DOWNLOAD is a file in SITE that the page offers to take home; without any the page has
// no downloads. With --site-url the preview's address is absolute, as link previews want it,
// and the page names its own address.
//
// The texts of the template that name the board (the title, the descriptions, the heading and
// the line about the board) are the ones `advert --web` (tools/advert/page.cpp) gives an
// advert's letters, in the page it makes from this one.
import fs from 'node:fs';
import path from 'node:path';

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

const args = process.argv.slice(2);
let siteUrl = '';
const at = args.indexOf('--site-url');
if (at >= 0) {
  siteUrl = args[at + 1] || fail('--site-url needs an address');
  if (!siteUrl.endsWith('/')) siteUrl += '/';
  args.splice(at, 2);
}
const [template, site, pictureFile, ...downloads] = args;
if (!template || !site || !pictureFile) fail('usage: make-site.mjs TEMPLATE SITE PICTURE [--site-url URL] [DOWNLOAD...]');

// --- The preview ----------------------------------------------------------------------------

const preview = fs.readFileSync(pictureFile);
if (preview.length !== kPreviewWidth * kPreviewHeight * 3) {
  fail(`${pictureFile}: ${preview.length} bytes, not a picture of ${kPreviewWidth}x${kPreviewHeight}`);
}

// --- The page -------------------------------------------------------------------------------

function escape(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function size(bytes) {
  return bytes < 1024 ? `${bytes} bytes` : `${Math.round(bytes / 1024)} KB`;
}

let page = fs.readFileSync(template, 'utf8');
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
const unfilled = page.match(/@[A-Z_]+@/);
if (unfilled) fail(`${template}: ${unfilled[0]} is not filled in`);

// Written whole or not at all, under a hidden name until then, which nothing copies from the site.
for (const [name, bytes] of [['preview.png', encodePng(preview, kPreviewWidth, kPreviewHeight)],
                             ['index.html', page]]) {
  const part = path.join(site, `.${name}.part`);
  fs.writeFileSync(part, bytes);
  fs.renameSync(part, path.join(site, name));
}
