// A page made by `advert --web` for a made-up board: its folder holds the page, the advert's
// content as advert.dat and its tune as tune.rad; its texts, its link preview, its web app's
// name and icons are the advert's own, its service worker is of its own version; and the
// loader there, on the page and on its embed page, ends after a key with the advert's banner,
// as the headless host shows it with --advert.
//
// Needs the built page (scripts/web --build-only) and the native build (build/bin).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { bin, launch, readPng, root, runHeadless, serve, site } from './support.mjs';

const advertFile = path.join(root, 'tests/dos/test.advert.toml');
let server, browser, page, work, made;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'bbsads-advert-web-'));
  made = path.join(work, 'page');
  const r = spawnSync(path.join(bin, 'advert'), [advertFile, '--web', made, '--page', site],
                      { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  server = await serve(made);
  browser = await launch();
  page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(server.url);
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('the folder holds the page, the content and the tune', () => {
  for (const name of ['index.html', 'page.js', 'bbsads.js', 'bbsads.wasm', 'advert.dat', 'tune.rad']) {
    assert.ok(fs.existsSync(path.join(made, name)), name);
  }
  assert.equal(fs.readFileSync(path.join(made, 'advert.dat')).subarray(0, 4).toString(), 'ADVT');
  // The test advert names no tune: the loader's own.
  assert.deepEqual(fs.readFileSync(path.join(made, 'tune.rad')), fs.readFileSync(path.join(bin, 'tune.rad')));
  // Where the page offers the DOS programs, they are the advert's, as --dos writes them.
  if (fs.existsSync(path.join(site, 'LOADER.COM'))) {
    const dos = path.join(work, 'dos');
    const r = spawnSync(path.join(bin, 'advert'), [advertFile, '--dos', dos], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    for (const name of ['LOADER.COM', 'SCROLLER.COM']) {
      assert.deepEqual(fs.readFileSync(path.join(made, name)), fs.readFileSync(path.join(dos, name)), name);
    }
  }
});

test("the page names the advert's letters as the board, and nothing of TUH's", async () => {
  const shown = await page.evaluate(() => ({
    title: document.title,
    heading: document.querySelector('h1').textContent,
    about: document.querySelector('header .about').textContent,
    meta: Object.fromEntries(Array.from(document.querySelectorAll('meta[property], meta[name]'))
        .map((m) => [m.getAttribute('property') || m.getAttribute('name'), m.content])),
    downloads: Array.from(document.querySelectorAll('#downloads li'), (li) => li.textContent),
  }));
  assert.equal(shown.title, 'W0RM BBS advertisements');
  assert.equal(shown.heading, shown.title);
  assert.equal(shown.meta['og:title'], shown.title);
  assert.match(shown.about, /^W0RM is a bulletin board/);
  assert.match(shown.meta.description, /advertisement programs of W0RM BBS/);
  assert.equal(shown.meta['og:description'], shown.meta.description);
  assert.match(shown.meta['og:image:alt'], /the letters W0RM/);
  assert.equal(shown.meta['og:image'], 'preview.png');
  const html = fs.readFileSync(path.join(made, 'index.html'), 'utf8');
  assert.doesNotMatch(html, /TUH|Underhall/);
  // Each file to take home at its own size, as the page shows sizes.
  const size = (bytes) => (bytes < 1024 ? `${bytes} bytes` : `${Math.round(bytes / 1024)} KB`);
  for (const line of shown.downloads) {
    const name = line.split(',')[0];
    assert.ok(line.startsWith(`${name}, ${size(fs.statSync(path.join(made, name)).size)}: `), line);
  }
  assert.ok(shown.downloads.some((line) => line.startsWith('tune.rad, ')));
});

test("the board's own advert gives the built page, file for file", () => {
  const own = path.join(work, 'board');
  const r = spawnSync(path.join(bin, 'advert'), [path.join(root, 'assets/tuh.advert.toml'), '--web', own,
                                                 '--page', site], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const names = (dir) => fs.readdirSync(dir).filter((name) => !name.startsWith('.')).sort();
  assert.deepEqual(names(own), names(site));
  for (const name of names(site)) {
    assert.ok(Buffer.compare(fs.readFileSync(path.join(own, name)), fs.readFileSync(path.join(site, name))) === 0,
              `${name} differs from the built page's`);
  }
});

// Every pixel of a preview's picture that lies within one pixel of a 320x200 frame: its place
// in the preview and the frame's pixel.
function* withinOnePixel(width, height) {
  const left = (1200 - width) / 2;
  for (let y = 0; y < height; ++y) {
    const sy = Math.floor((y * 200) / height);
    if (Math.floor(((y + 1) * 200 - 1) / height) !== sy) continue;
    for (let x = 0; x < width; ++x) {
      const sx = Math.floor((x * 320) / width);
      if (Math.floor(((x + 1) * 320 - 1) / width) === sx) yield [y * 1200 + left + x, sy * 320 + sx];
    }
  }
}

test("the link preview is the advert's loader at the refresh of the built page's", () => {
  const preview = readPng(path.join(made, 'preview.png'));
  const built = readPng(path.join(site, 'preview.png'));
  assert.deepEqual([preview.width, preview.height, preview.channels], [built.width, built.height, 3]);
  // The headless host's frame of the loader with the advert, at 1.3 s: refresh 91.
  const frames = path.join(work, 'frames');
  fs.mkdirSync(frames);
  runHeadless('loader', ['--advert', advertFile, '--key-at', '1.4', '--png', path.join(frames, 'f%d.png'),
                         '--png-at', 'all']);
  const frame = readPng(path.join(frames, 'f91.png'));
  let within = 0;
  for (const [p, f] of withinOnePixel(840, 630)) {
    const i = frame.pixels[f];
    const want = Array.from(frame.palette.subarray(3 * i, 3 * i + 3));
    const got = Array.from(preview.pixels.subarray(3 * p, 3 * p + 3));
    if (want.join() !== got.join()) assert.fail(`the preview's pixel ${p % 1200},${Math.floor(p / 1200)}: ${got}, not ${want}`);
    ++within;
  }
  assert.ok(within > (840 * 630) / 3, `${within}`);
  // The board's own advert makes the built page's preview, pixel for pixel.
  const own = path.join(work, 'own');
  const r = spawnSync(path.join(bin, 'advert'), [path.join(root, 'assets/tuh.advert.toml'), '--web', own,
                                                 '--page', site], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.ok(Buffer.compare(Buffer.from(readPng(path.join(own, 'preview.png')).pixels),
                           Buffer.from(built.pixels)) === 0, "the board's own preview differs from the built page's");
  assert.ok(Buffer.compare(Buffer.from(preview.pixels), Buffer.from(built.pixels)) !== 0);
});

test("the web app, its icons, its service worker and its embed line are the advert's", async () => {
  const manifest = JSON.parse(fs.readFileSync(path.join(made, 'manifest.webmanifest'), 'utf8'));
  assert.equal(manifest.name, 'W0RM BBS advertisements');
  assert.equal(manifest.short_name, 'W0RM BBS');
  for (const size of [32, 180, 192, 512]) {
    const icon = readPng(path.join(made, `icon-${size}.png`));
    assert.deepEqual([icon.width, icon.height], [size, size]);
    assert.ok(Buffer.compare(Buffer.from(icon.pixels), Buffer.from(readPng(path.join(site, `icon-${size}.png`)).pixels)) !== 0,
              `icon-${size}.png is the built page's`);
  }
  // The built page's worker but for its version.
  const version = (file) => fs.readFileSync(file, 'utf8').match(/kVersion = '(\w+)'/)[1];
  const worker = fs.readFileSync(path.join(made, 'sw.js'), 'utf8');
  assert.notEqual(version(path.join(made, 'sw.js')), version(path.join(site, 'sw.js')));
  assert.equal(worker.replace(/kVersion = '\w+'/, ''),
               fs.readFileSync(path.join(site, 'sw.js'), 'utf8').replace(/kVersion = '\w+'/, ''));
  const line = await page.locator('.embed-line').textContent();
  assert.match(line, new RegExp(`^<iframe src="${server.url}\\?embed=loader" `));
  assert.match(await page.evaluate(() => document.querySelector('link[rel="icon"]').getAttribute('href')), /^icon-32\.png$/);
});

test("the loader shows the advert's banner after a key, on the page and on its embed page", async () => {
  const embed = await browser.newPage();
  await embed.goto(`${server.url}?embed=loader`);
  await embed.getByRole('button', { name: 'Run loader' }).click();
  await embed.waitForFunction(() => bbsadsTest.loader.frameNumber > 30, null, { timeout: 20000 });
  await embed.keyboard.press('Space');
  await embed.waitForFunction(() => bbsadsTest.loader.exitCode !== null, null, { timeout: 20000 });
  assert.match(await embed.locator('#loader .text-screen').textContent(), /the wormhole · 555\.0100 · 24h/);
  assert.equal(await embed.title(), 'loader · W0RM BBS advertisements');
  await embed.close();

  await page.getByRole('button', { name: 'Run loader' }).click();
  await page.waitForFunction(() => bbsadsTest.loader.frameGraphics && bbsadsTest.loader.frameNumber > 60,
                             null, { timeout: 20000 });
  await page.keyboard.press('Space');
  await page.waitForFunction(() => bbsadsTest.loader.exitCode !== null, null, { timeout: 20000 });
  const text = await page.evaluate(() => document.querySelector('#loader .text-screen').textContent);
  const textFile = path.join(work, 'loader.txt');
  runHeadless('loader', ['--advert', advertFile, '--key-at', '1', '--text', textFile]);
  assert.equal(text, fs.readFileSync(textFile, 'utf8'));
  assert.match(text, /the wormhole · 555\.0100 · 24h/);
  assert.deepEqual(page.errors, []);
});

// The programs on the advert's page show its content in its colours: the refresh on the canvas,
// its indices and the colours they are drawn in, is the headless host's with --advert.
for (const name of ['loader', 'scroller']) {
  test(`${name}: the canvas is the headless host's, in the advert's colours`, async () => {
    await page.getByRole('button', { name: `Run ${name}` }).click();
    await page.waitForFunction((n) => bbsadsTest[n].running && bbsadsTest[n].exitCode === null &&
                                      bbsadsTest[n].frameGraphics && bbsadsTest[n].frameNumber > 180,
                               name, { timeout: 20000 });
    const shown = await page.evaluate(async (n) => {
      const s = await bbsadsTest[n].snapshot();
      return { number: s.number, indices: Array.from(s.indices), palette: Array.from(s.palette) };
    }, name);
    await page.keyboard.press('Space');
    await page.waitForFunction((n) => bbsadsTest[n].exitCode !== null, name, { timeout: 20000 });
    const frames = path.join(work, `${name}-colours`);
    fs.mkdirSync(frames);
    runHeadless(name, ['--advert', advertFile, '--key-at', String(shown.number / 70.086 + 0.5),
                       '--png', path.join(frames, 'f%d.png'), '--png-at', 'all']);
    const expected = readPng(path.join(frames, `f${shown.number}.png`));
    const differing = shown.indices.filter((v, i) => v !== expected.pixels[i]).length;
    assert.equal(differing, 0, `refresh ${shown.number}: ${differing} pixels differ`);
    // Each colour drawn, as the canvas's words (alpha, blue, green, red) and the PNG's palette.
    for (const i of new Set(shown.indices)) {
      const [r, g, b] = expected.palette.subarray(3 * i, 3 * i + 3);
      assert.equal(shown.palette[i] >>> 0, (0xff000000 | (b << 16) | (g << 8) | r) >>> 0, `entry ${i}`);
    }
  });
}
