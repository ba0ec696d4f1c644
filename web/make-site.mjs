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
import zlib from 'node:zlib';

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

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, body) {
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  out.write(type, 4, 'latin1');
  body.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
  return out;
}

// An 8-bit RGB PNG; each row takes the filter (none, left, up) whose bytes sum smallest.
function png(rgb, width, height) {
  const stride = width * 3;
  const raw = Buffer.alloc((stride + 1) * height);
  const candidate = [Buffer.alloc(stride), Buffer.alloc(stride), Buffer.alloc(stride)];
  for (let y = 0; y < height; ++y) {
    const row = rgb.subarray(y * stride, (y + 1) * stride);
    let best = 0, bestCost = Infinity;
    for (let f = 0; f < 3; ++f) {
      let cost = 0;
      for (let x = 0; x < stride; ++x) {
        const left = x >= 3 ? row[x - 3] : 0, up = y > 0 ? rgb[(y - 1) * stride + x] : 0;
        const v = (row[x] - (f === 1 ? left : f === 2 ? up : 0)) & 0xff;
        candidate[f][x] = v;
        cost += v < 128 ? v : 256 - v;
      }
      if (cost < bestCost) [best, bestCost] = [f, cost];
    }
    raw[y * (stride + 1)] = best;
    candidate[best].copy(raw, y * (stride + 1) + 1);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                        chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw, { level: 9 })),
                        chunk('IEND', Buffer.alloc(0))]);
}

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
for (const [name, bytes] of [['preview.png', png(preview, kPreviewWidth, kPreviewHeight)],
                             ['index.html', page]]) {
  const part = path.join(site, `.${name}.part`);
  fs.writeFileSync(part, bytes);
  fs.renameSync(part, path.join(site, name));
}
