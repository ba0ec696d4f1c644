// The page for every visitor, in headless Chromium: on phones (320, 360 and 390 wide, and 740x360
// on its side) the page fits, the closing text is at least 12 pixels high and the picture fits
// with its controls; keyboard alone works it; a screen reader's tree names the pictures, holds
// what they say and announces the running state; without JavaScript the page says what it needs
// and its downloads work; offline a second visit, a reload, a run and the tune work, and a new
// build is a new cache; under reduced motion a program starts only once the visitor says so; the
// last click wins; a slow link says "loading…" until the first picture; the embed page shows one
// program filling its frame; the manifest, the icons and the favicon are the board's.
//
// Needs the built page (scripts/web --build-only) and the native build (build/bin).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { bin, closePage, launch, openPage as openServedPage, readPngSize, root, serve, site }
  from './support.mjs';

let server, browser, work;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'bbsads-visitors-'));
  server = await serve();
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// A page of a context of its own at `at`, the server it visits (this file's own by default).
const openPage = (options = {}, { at = server, query = '' } = {}) =>
  openServedPage(browser, at.url + query, options, at.url);

const phone = (width, height) => ({ viewport: { width, height }, isMobile: true, hasTouch: true,
                                    deviceScaleFactor: 2 });
const ended = (p, name) => p.waitForFunction((n) => bbsadsTest[n].exitCode !== null, name,
                                             { timeout: 20000 });
const status = (p, name) => p.locator(`#${name} .status`).textContent();

// The lines of the board's own strip and message, as its advert file has them.
function boardTexts() {
  const toml = fs.readFileSync(path.join(root, 'assets/tuh.advert.toml'), 'utf8');
  const list = (key) => toml.match(new RegExp(`^${key} = \\[\\n([\\s\\S]*?)^\\]`, 'm'))[1]
    .split('\n').map((l) => l.match(/^\s*"([^"]*)"/)).filter(Boolean).map((m) => m[1]);
  return { strip: list('strip'), message: list('message').join('') };
}

test('on phones the page fits, the closing text is at least 12 pixels high and scrolls ' +
     'sideways, and on its side the picture fits with its controls', async () => {
  for (const [width, height] of [[320, 640], [360, 740], [390, 844], [740, 360]]) {
    const p = await openPage(phone(width, height));
    const where = `${width}x${height}`;
    const layout = await p.evaluate(() => {
      const box = (s) => document.querySelector(s).getBoundingClientRect();
      return { scrollWidth: document.documentElement.scrollWidth, innerWidth,
               frame: box('#loader .frame'), controls: box('#loader .controls') };
    });
    assert.ok(layout.scrollWidth <= layout.innerWidth, `${where}: the page is ${layout.scrollWidth} wide`);
    assert.ok(Math.abs(layout.frame.width / layout.frame.height - 4 / 3) < 0.01, where);
    // Picture and controls together take no more than the screen's height.
    assert.ok(layout.controls.bottom - layout.frame.top <= height, `${where}: ${JSON.stringify(layout)}`);
    if (width === 320 || width === 740) {
      // A run from a tap on the button: the picture comes into view with its controls.
      await p.getByRole('button', { name: 'Run scroller' }).tap();
      await p.waitForFunction(() => bbsadsTest.scroller.frameNumber > 30, null, { timeout: 20000 });
      const shown = await p.evaluate(() => {
        const frame = document.querySelector('#scroller .frame').getBoundingClientRect();
        const button = document.querySelector('#scroller .run').getBoundingClientRect();
        return { top: frame.top, bottom: button.bottom };
      });
      assert.ok(shown.top >= -0.5 && shown.bottom <= height + 0.5, `${where}: ${JSON.stringify(shown)}`);
      await p.locator('#scroller .screen').tap();
      await ended(p, 'scroller');
      const text = await p.evaluate(() => {
        const t = document.querySelector('#scroller .text-screen');
        return { font: parseFloat(getComputedStyle(t).fontSize), scrollWidth: t.scrollWidth,
                 clientWidth: t.clientWidth, page: document.documentElement.scrollWidth };
      });
      assert.ok(text.font >= 12, `${where}: ${text.font} px`);
      assert.ok(text.page <= width, `${where}: the page is ${text.page} wide`);
      // 80 columns of 12 pixels are wider than a phone held upright: the text scrolls in its box.
      if (width === 320) assert.ok(text.scrollWidth > text.clientWidth, JSON.stringify(text));
    }
    await closePage(p);
  }
});

test('keyboard alone reaches and works a program, and scrolls its closing text', async () => {
  const p = await openPage(phone(320, 640));
  // From the top of the page, Tab reaches the loader's button through the controls before it.
  const reached = [];
  for (let i = 0; i < 12 && !reached.includes('Run loader'); ++i) {
    await p.keyboard.press('Tab');
    reached.push(await p.evaluate(() => document.activeElement.textContent.trim() ||
                                       document.activeElement.getAttribute('aria-label')));
  }
  assert.ok(reached.includes('Run loader'), reached.join(' | '));
  await p.keyboard.press('Enter');
  await p.waitForFunction(() => bbsadsTest.loader.firstFrameTime > 0, null, { timeout: 20000 });
  await p.keyboard.press('KeyX');
  await ended(p, 'loader');
  // The closing text's box takes the focus next, and its arrow keys scroll it.
  await p.keyboard.press('Shift+Tab');
  assert.equal(await p.evaluate(() => document.activeElement.getAttribute('aria-label')),
               "The loader's closing text");
  await p.keyboard.press('ArrowRight');
  await p.keyboard.press('End');
  await p.waitForFunction(() => document.activeElement.scrollLeft > 0);
  await closePage(p);
});

test("the accessibility tree names the pictures, holds what they say and announces the run",
     async () => {
  const p = await openPage();
  const board = boardTexts();
  const lines = await p.locator('#loader .strip-lines li').allTextContents();
  assert.deepEqual(lines, board.strip);
  assert.equal(await p.locator('#scroller .message').textContent(), board.message);
  await p.getByRole('button', { name: 'Run loader' }).click();
  await p.waitForFunction(() => bbsadsTest.loader.firstFrameTime > 0, null, { timeout: 20000 });
  await p.waitForFunction(() => document.querySelector('#loader .status').textContent.startsWith('running'));
  const tree = await p.locator('#loader').ariaSnapshot();
  console.log(`# the loader's panel while it runs, as a screen reader has it:\n${tree.replace(/^/gm, '# ')}`);
  assert.match(tree, /^- region "loader":$/m);
  assert.match(tree, /- '?img "The loader: the letters TUH in shaded red balls turning over flickering grey noise, a line of text crawling along the bottom"/);
  assert.match(tree, /- status: "running(, without sound)?: a key ends it"/);
  assert.match(tree, /- group: The lines it shows/);
  // The picture on the canvas of the run still points at what it says.
  assert.equal(await p.evaluate(() => {
    const canvas = document.querySelector('#loader canvas');
    return document.getElementById(canvas.getAttribute('aria-describedby')).querySelectorAll('li').length;
  }), board.strip.length);
  assert.match(await p.locator('#scroller').ariaSnapshot(),
               /- '?img "The scroller: a message in a big shaded font scrolling through a band between lines that change colour"/);
  await p.keyboard.press('KeyQ');
  await ended(p, 'loader');
  assert.match(await p.locator('#loader').ariaSnapshot(), /- status: exit code 0/);
  await closePage(p);
});

test('without JavaScript the page says what it needs, shows no dead buttons, and its files ' +
     'download', async () => {
  const p = await openPage({ javaScriptEnabled: false });
  assert.match(await p.locator('.no-script').textContent(), /JavaScript and WebAssembly/);
  assert.ok(await p.locator('.no-script').isVisible());
  for (const name of ['Run loader', 'Run scroller', "Play the loader's tune", 'Mute']) {
    assert.equal(await p.getByRole('button', { name }).count(), 0, name);
  }
  assert.ok(await p.getByText('The lines it shows').isVisible());
  const links = await p.locator('#downloads a').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
  assert.ok(links.includes('tune.rad'));
  for (const name of links) {
    const response = await p.context().request.get(server.url + name);
    assert.equal(response.status(), 200, name);
    assert.ok(Buffer.compare(await response.body(), fs.readFileSync(path.join(site, name))) === 0, name);
  }
  await closePage(p);
});

test('offline, a second visit, a reload, a run and the tune work, and a new build is a new ' +
     'cache', async () => {
  // A site of its own, which the test changes.
  const copy = path.join(work, 'offline');
  fs.cpSync(site, copy, { recursive: true });
  const own = await serve(copy);
  try {
    const p = await openPage({}, { at: own });
    // The worker has kept the files and answers the page.
    await p.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 20000 });
    const caches = () => p.evaluate(() => window.caches.keys());
    const [kept] = await caches();
    const version = fs.readFileSync(path.join(copy, 'sw.js'), 'utf8').match(/kVersion = '(\w+)'/)[1];
    assert.equal(kept, `bbsads ${own.url} ${version}`);

    own.offline = true;
    await p.context().setOffline(true);
    await p.reload();
    assert.equal(await p.title(), 'TUH, The Underhall BBS advertisements');
    await p.getByRole('button', { name: 'Run loader' }).click();
    await p.waitForFunction(() => bbsadsTest.loader.frameNumber > 70, null, { timeout: 20000 });
    await p.keyboard.press('KeyQ');
    await ended(p, 'loader');
    await p.getByRole('button', { name: "Play the loader's tune" }).click();
    await p.waitForFunction(() => bbsadsTest.player.running && bbsadsTest.player.audioSamplesIn > 0,
                            null, { timeout: 20000 });
    await p.getByRole('button', { name: 'Stop' }).click();
    // A second visit, in a new tab.
    const second = await p.context().newPage();
    await second.goto(own.url);
    await second.getByRole('button', { name: 'Run scroller' }).click();
    await second.waitForFunction(() => bbsadsTest.scroller.frameNumber > 70, null, { timeout: 20000 });
    await second.close();

    // Online again, with another site in the folder (a made advert's): the next visit loads the
    // old version, whose worker finds the new one; that takes over (nothing has started) and the
    // page is the new site's, with only the new version's cache left.
    const made = path.join(work, 'made');
    const r = spawnSync(path.join(bin, 'advert'), [path.join(root, 'tests/dos/test.advert.toml'),
                                                   '--web', made, '--page', site], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    fs.cpSync(made, copy, { recursive: true });
    own.offline = false;
    await p.context().setOffline(false);
    await p.reload();
    await p.waitForFunction(() => document.title === 'W0RM BBS advertisements', null, { timeout: 20000 });
    const newVersion = fs.readFileSync(path.join(copy, 'sw.js'), 'utf8').match(/kVersion = '(\w+)'/)[1];
    assert.notEqual(newVersion, version);
    await p.waitForFunction((v) => window.caches.keys().then((k) => k.length === 1 && k[0].endsWith(v)),
                            newVersion, { timeout: 20000 });
    await closePage(p);
  } finally {
    await own.close();
  }
});

test('before the first run each picture carries its flicker notice; under reduced motion a ' +
     'program starts only once the visitor says so', async () => {
  const p = await openPage({ reducedMotion: 'reduce' });
  assert.ok(await p.locator('#loader .notice').isVisible());
  assert.match(await p.locator('#loader .notice').innerText(), /no large area flashes more than three times a second/);
  const dialog = p.getByRole('dialog', { name: 'Start loader?' });
  await p.getByRole('button', { name: 'Run loader' }).click();
  assert.ok(await dialog.isVisible());
  assert.match(await dialog.textContent(), /red balls flash/);
  // Not now, by the button or by Escape: nothing starts.
  await p.getByRole('button', { name: 'Not now' }).click();
  await p.getByRole('button', { name: 'Run loader' }).click();
  await p.keyboard.press('Escape');
  await p.waitForTimeout(300);
  assert.equal(await p.evaluate(() => bbsadsTest.loader.run), null);
  assert.equal(await status(p, 'loader'), '');
  // Start it.
  await p.getByRole('button', { name: 'Run loader' }).click();
  await p.getByRole('button', { name: 'Start it' }).click();
  await p.waitForFunction(() => bbsadsTest.loader.frameNumber > 30, null, { timeout: 20000 });
  assert.ok(!(await p.locator('#loader .notice').isVisible()));
  await p.keyboard.press('KeyQ');
  await ended(p, 'loader');
  await closePage(p);
});

test('the last click wins: a program clicked while the tune is fetched and checked runs on',
     async () => {
  const context = await browser.newContext({ serviceWorkers: 'block' });
  await context.route('**/tune.rad', async (r) => {
    await new Promise((done) => setTimeout(done, 600));
    await r.continue();
  });
  const p = await context.newPage();
  await p.goto(server.url);
  await p.getByRole('button', { name: "Play the loader's tune" }).click();
  await p.getByRole('button', { name: 'Run scroller' }).click();
  await p.waitForFunction(() => document.querySelector('#player .player-line').textContent === 'tune.rad: ready',
                          null, { timeout: 20000 });
  await p.waitForTimeout(800);
  assert.ok(await p.evaluate(() => bbsadsTest.scroller.running && !bbsadsTest.scroller.ending));
  assert.equal(await p.evaluate(() => bbsadsTest.player.running), false);
  // The tune plays again from its button, and ends the scroller first.
  await p.getByRole('button', { name: 'Play again' }).click();
  await ended(p, 'scroller');
  await p.waitForFunction(() => bbsadsTest.player.running, null, { timeout: 20000 });
  await context.close();
});

test('on a slow link the page says "loading…" until the first picture shows', async () => {
  const context = await browser.newContext({ serviceWorkers: 'block' });
  await context.route('**/bbsads.wasm', async (r) => {
    await new Promise((done) => setTimeout(done, 1500));
    await r.continue();
  });
  const p = await context.newPage();
  await p.goto(server.url, { waitUntil: 'domcontentloaded' });
  await p.evaluate(() => {
    window.said = [];
    const line = document.querySelector('#loader .status');
    new MutationObserver(() => said.push([performance.timeOrigin + performance.now(), line.textContent]))
      .observe(line, { childList: true, characterData: true, subtree: true });
  });
  await p.getByRole('button', { name: 'Run loader' }).click();
  await p.waitForFunction(() => bbsadsTest.loader.firstFrameTime > 0, null, { timeout: 20000 });
  await p.waitForFunction(() => document.querySelector('#loader .status').textContent.startsWith('running'));
  const { said, shown } = await p.evaluate(() => ({ said: window.said, shown: bbsadsTest.loader.firstFrameTime }));
  assert.equal(said[0][1], 'loading…');
  assert.ok(shown - said[0][0] > 1000, `the first picture ${shown - said[0][0]} ms after the click`);
  for (const [time, text] of said) {
    if (text.startsWith('running')) assert.ok(time >= shown, `"${text}" ${shown - time} ms before the picture`);
  }
  await context.close();
});

test('the embed page shows one program filling its frame at 4:3, and runs from the line the page ' +
     'offers', async () => {
  for (const [width, height] of [[640, 480], [480, 200], [300, 400]]) {
    const p = await openPage(phone(width, height), { query: '?embed=scroller' });
    const layout = await p.evaluate(() => {
      const r = document.querySelector('#scroller .screen').getBoundingClientRect();
      return { width: r.width, height: r.height, left: r.left, top: r.top,
               sections: document.querySelectorAll('main > section').length,
               heading: document.querySelector('h1').getBoundingClientRect().height };
    });
    const where = `${width}x${height}: ${JSON.stringify(layout)}`;
    assert.equal(layout.sections, 1, where);
    assert.equal(layout.heading, 0, where);
    assert.ok(Math.abs(layout.width - Math.min(width, (height * 4) / 3)) < 1, where);
    assert.ok(Math.abs(layout.width / layout.height - 4 / 3) < 0.01, where);
    assert.ok(Math.abs(layout.left - (width - layout.width) / 2) < 1 &&
              Math.abs(layout.top - (height - layout.height) / 2) < 1, where);
    if (width === 640) {
      assert.ok(await p.locator('#scroller .notice').isVisible());
      await p.getByRole('button', { name: 'Run scroller' }).tap();
      await p.waitForFunction(() => bbsadsTest.scroller.frameNumber > 30, null, { timeout: 20000 });
      assert.ok(!(await p.getByRole('button', { name: 'End scroller' }).isVisible()));
      await p.locator('#scroller .screen').tap();
      await ended(p, 'scroller');
      assert.match(await p.locator('#scroller .text-screen').textContent(), /Special Thanks/);
      // From the keyboard: the button hides while the program runs and has the focus back after.
      await p.locator('#scroller .run').focus();
      await p.keyboard.press('Enter');
      await p.waitForFunction(() => bbsadsTest.scroller.firstFrameTime > 0, null, { timeout: 20000 });
      await p.keyboard.press('KeyQ');
      await ended(p, 'scroller');
      assert.equal(await p.evaluate(() => document.activeElement.textContent), 'Run scroller again');
    }
    await closePage(p);
  }

  // The line of the page, as a board's own page would hold it.
  const p = await openPage();
  const line = await p.locator('.embed-line').textContent();
  assert.match(line, new RegExp(`^<iframe src="${server.url}\\?embed=loader" .*></iframe>$`));
  await p.setContent(`<!doctype html><body style="margin: 0">${line}</body>`);
  const frame = p.frameLocator('iframe');
  await frame.getByRole('button', { name: 'Run loader' }).click();
  const inner = p.frames().find((f) => f.url().includes('embed=loader'));
  await inner.waitForFunction(() => bbsadsTest.loader.frameNumber > 30, null, { timeout: 20000 });
  const box = await p.locator('iframe').boundingBox();
  assert.deepEqual([box.width, box.height], [640, 480]);
  await frame.locator('#loader .screen').click();
  await inner.waitForFunction(() => bbsadsTest.loader.exitCode !== null, null, { timeout: 20000 });
  await closePage(p);
});

test("the web app's manifest, the icons and the favicon are the board's", async () => {
  const p = await openPage();
  const head = await p.evaluate(() => ({
    manifest: document.querySelector('link[rel="manifest"]').href,
    icon: document.querySelector('link[rel="icon"]').getAttribute('href'),
    touch: document.querySelector('link[rel="apple-touch-icon"]').getAttribute('href'),
    theme: document.querySelector('meta[name="theme-color"]').content,
  }));
  const manifest = await (await p.context().request.get(head.manifest)).json();
  assert.equal(manifest.name, await p.title());
  assert.equal(manifest.short_name, 'TUH BBS');
  assert.equal(manifest.theme_color, head.theme);
  assert.equal(manifest.start_url, './');
  assert.equal(manifest.display, 'standalone');
  for (const icon of manifest.icons) {
    const [w, h] = icon.sizes.split('x').map(Number);
    assert.deepEqual(readPngSize(path.join(site, icon.src)), { width: w, height: h }, icon.src);
  }
  assert.deepEqual(manifest.icons.map((i) => i.sizes), ['192x192', '512x512']);
  assert.deepEqual(readPngSize(path.join(site, head.icon)), { width: 32, height: 32 });
  assert.deepEqual(readPngSize(path.join(site, head.touch)), { width: 180, height: 180 });
  await closePage(p);
});
