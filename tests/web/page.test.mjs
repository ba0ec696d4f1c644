// The web page in headless Chromium, against the headless host: each program shows on the
// canvas exactly the refresh the headless host renders, its sound reaches the worklet, a key
// ends it with the closing text that --text writes; one program runs at a time; the player
// refuses a bad module (a 60 MB file by its size alone) with the command-line radplay's fault
// line and plays the loader's tune with its position and length; a hidden page pauses; page keys
// stay the page's; on a phone the page fits and a tap ends a program; in full screen the
// closing text fits the screen; a fault in a run is one line and the page goes on working.
//
// Needs the built page (scripts/web --build-only) and the native build (build/bin).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { bin, closePage, launch, openPage as openServedPage, readIndexedPng, readPngSize, runHeadless,
         serve, site } from './support.mjs';

const kRefreshHz = 70.086;
let server, browser, page, work;

const openPage = (options = {}) => openServedPage(browser, server.url, options);

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'bbsads-web-'));
  server = await serve();
  browser = await launch();
  page = await openPage();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const ended = (p, name) => p.waitForFunction((n) => bbsadsTest[n].exitCode !== null, name,
                                             { timeout: 20000 });
const closingText = (p, name) => p.evaluate((n) => document.querySelector(`#${n} .text-screen`)
                                                       .textContent, name);

function headlessText(name) {
  const file = path.join(work, `${name}.txt`);
  if (!fs.existsSync(file)) runHeadless(name, ['--key-at', '1', '--text', file]);
  return fs.readFileSync(file, 'utf8');
}

async function checkProgram(name, { sound }) {
  await page.getByRole('button', { name: `Run ${name}` }).click();
  // A few seconds in: the picture on the canvas is the program's, refresh for refresh.
  await page.waitForFunction((n) => bbsadsTest[n].frameGraphics && bbsadsTest[n].frameNumber > 180,
                             name, { timeout: 20000 });
  const shown = await page.evaluate(async (n) => {
    const s = await bbsadsTest[n].snapshot();
    return { number: s.number, indices: Array.from(s.indices) };
  }, name);
  const frames = path.join(work, name);
  fs.mkdirSync(frames);
  runHeadless(name, ['--key-at', String(shown.number / kRefreshHz + 0.5), '--png',
                     path.join(frames, 'f%d.png'), '--png-at', 'all']);
  const expected = readIndexedPng(path.join(frames, `f${shown.number}.png`));
  assert.equal(expected.width * expected.height, shown.indices.length);
  const differing = shown.indices.filter((v, i) => v !== expected.indices[i]).length;
  assert.equal(differing, 0, `refresh ${shown.number}: ${differing} pixels differ`);

  // The chip's samples reached the worklet.
  await page.waitForFunction((n) => bbsadsTest[n].audioSamplesIn > 49716, name);
  if (sound) assert.ok(await page.evaluate((n) => bbsadsTest[n].audioNonZero, name) > 0, 'all zero');

  // A key ends it; the closing text is the text screen --text writes.
  await page.keyboard.press('KeyQ');
  await ended(page, name);
  assert.equal(await page.evaluate((n) => bbsadsTest[n].exitCode, name), 0);
  assert.equal(await closingText(page, name), headlessText(name));
  assert.ok(await page.getByRole('button', { name: `Run ${name} again` }).isEnabled());
}

test('loader: the canvas, the sound and the banner', async () => {
  await checkProgram('loader', { sound: true });
});

test('scroller: the canvas, the sound and the closing lines', async () => {
  await checkProgram('scroller', { sound: false });
});

test('one program at a time: the running one ends through its ending, then the other runs, ' +
     'and only a run holds an instance', async () => {
  await page.getByRole('button', { name: 'Run loader again' }).click();
  await page.waitForFunction(() => bbsadsTest.loader.frameNumber > 70, null, { timeout: 20000 });
  await page.getByRole('button', { name: 'Run scroller again' }).click();
  // The loader fades out and shows its banner; only then does the scroller start.
  await ended(page, 'loader');
  assert.equal(await closingText(page, 'loader'), headlessText('loader'));
  await page.waitForFunction(() => bbsadsTest.scroller.frameNumber > 70, null, { timeout: 20000 });
  const [loaderEnd, scrollerStart] =
      await page.evaluate(() => [bbsadsTest.loader.endTime, bbsadsTest.scroller.launchTime]);
  assert.ok(scrollerStart >= loaderEnd, `started ${loaderEnd - scrollerStart} ms before the end`);
  // The loader's worker went with its run: one runs the scroller, one waits with no instance.
  assert.ok(page.workers().length <= 2, `${page.workers().length} workers`);
  const memory = await page.evaluate(() => bbsadsTest.scroller.memoryBytes);
  assert.ok(memory > 0 && memory <= 8 << 20, `the instance holds ${memory} bytes`);

  // The player too: the tune waits for the scroller's ending.
  await page.getByRole('button', { name: "Play the loader's tune" }).click();
  await ended(page, 'scroller');
  await page.waitForFunction(() => bbsadsTest.player.running, null, { timeout: 20000 });
  assert.equal(await closingText(page, 'scroller'), headlessText('scroller'));
  // And the player ends for a program.
  await page.getByRole('button', { name: 'Run loader again' }).click();
  await page.waitForFunction(() => !bbsadsTest.player.running && bbsadsTest.loader.running, null,
                             { timeout: 20000 });
  await page.keyboard.press('KeyQ');
  await ended(page, 'loader');
});

describe('player', () => {
  const input = () => page.locator('#module-file');
  const line = () => page.locator('#player .player-line');
  const waitLine = (start) => page.waitForFunction(
      (s) => document.querySelector('#player .player-line').textContent.startsWith(s), start,
      { timeout: 20000 });

  // The fault line of the command-line radplay for a file.
  function cliFault(file) {
    const cli = spawnSync(path.join(bin, 'radplay'), [file, '--wav', path.join(work, 'x.wav')],
                          { encoding: 'utf8' });
    assert.equal(cli.status, 1);
    return cli.stderr.trim().replace(`radplay: ${file}: `, '');
  }

  test('a bad module shows its fault line, picked or dropped', async () => {
    // A module whose version byte is wrong, as the command-line radplay reports it.
    const bad = Buffer.from('RAD \x11\x00', 'latin1');
    const badFile = path.join(work, 'bad.rad');
    fs.writeFileSync(badFile, bad);
    const fault = cliFault(badFile);
    await input().setInputFiles({ name: 'bad.rad', mimeType: 'application/octet-stream', buffer: bad });
    await waitLine('bad.rad: f');
    assert.equal(await line().textContent(), `bad.rad: ${fault}`);
    assert.ok(await page.locator('#player .player-line.fault').count() === 1);
    assert.equal(await page.evaluate(() => bbsadsTest.player.running), false);

    await page.evaluate((bytes) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(bytes)], 'dropped.rad'));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
    }, Array.from(bad));
    await waitLine('dropped.rad: f');
    assert.equal(await line().textContent(), `dropped.rad: ${fault}`);
  });

  test('a 60 MB file is refused by its size, then a good module plays', async () => {
    const big = path.join(work, 'big.rad');
    fs.closeSync(fs.openSync(big, 'w'));
    fs.truncateSync(big, 60 << 20);
    await input().setInputFiles(big);
    await waitLine('big.rad: too big');
    assert.equal(await line().textContent(),
                 `big.rad: too big for a module: ${60 << 20} bytes, at most 65535`);
    assert.equal(await line().textContent(), `big.rad: ${cliFault(big)}`);

    await input().setInputFiles(path.join(bin, 'tune.rad'));
    await page.waitForFunction(() => bbsadsTest.player.running && /0:0[1-9]/.test(
        document.querySelector('#player .player-line').textContent), null, { timeout: 20000 });
    assert.ok(await page.evaluate(() => bbsadsTest.player.audioSamplesIn) > 0);
    await page.getByRole('button', { name: 'Stop' }).click();
    await page.waitForFunction(() => !bbsadsTest.player.running, null, { timeout: 10000 });
  });

  test("the loader's tune is one click away, with its position and its length", async () => {
    await page.getByRole('button', { name: "Play the loader's tune" }).click();
    const progress = /^order +\d+\/\d+ {2}pattern +\d+ {2}line +\d+ {2}\d+:\d\d\.\d$/;
    await page.waitForFunction(() => bbsadsTest.player.running && /0:0[1-9]/.test(
        document.querySelector('#player .player-line').textContent), null, { timeout: 20000 });
    const first = await line().textContent();
    await page.waitForTimeout(1200);
    const later = await line().textContent();
    assert.match(first, progress);
    assert.match(later, progress);
    assert.notEqual(later, first);

    // One pass through the order list lasts what `radplay --loops 1` renders, less the player's
    // start (the chip's detection, 80 ms) and the exit chain's reset of the chip.
    const wav = path.join(work, 'pass.wav');
    const cli = spawnSync(path.join(bin, 'radplay'), [path.join(bin, 'tune.rad'), '--loops', '1',
                                                      '--wav', wav]);
    assert.equal(cli.status, 0);
    const seconds = (fs.statSync(wav).size - 44) / 2 / 49716;
    const shown = (await page.locator('#player .player-length').textContent())
                      .match(/one pass through the order list: (\d+):(\d\d\.\d)$/);
    assert.ok(shown, await page.locator('#player .player-length').textContent());
    const overhead = seconds - (Number(shown[1]) * 60 + Number(shown[2]));
    assert.ok(overhead > -0.05 && overhead < 0.2, `${shown[0]} for ${seconds.toFixed(2)} s`);

    // The tune is also there to take home.
    const link = page.locator('#downloads a[href="tune.rad"]');
    assert.equal(await link.count(), 1);
    assert.ok(fs.readFileSync(path.join(site, 'tune.rad')).equals(
        fs.readFileSync(path.join(bin, 'tune.rad'))));

    await page.keyboard.press('KeyQ');  // a key ends it too
    await page.waitForFunction(() => !bbsadsTest.player.running, null, { timeout: 10000 });
  });
});

test('a hidden page pauses the program, says so, and goes on without catching up', async () => {
  await page.getByRole('button', { name: 'Run scroller again' }).click();
  await page.waitForFunction(() => bbsadsTest.scroller.refreshes > 70, null, { timeout: 20000 });
  const refreshes = () => page.evaluate(() => bbsadsTest.scroller.refreshes);
  const setHidden = (hidden) => page.evaluate((h) => {
    if (h) {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    } else {
      delete document.hidden;
    }
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  await page.waitForTimeout(300);
  assert.ok(await page.locator('#scroller .paused').isVisible());
  assert.match(await page.title(), /^paused/);
  const hidden = await refreshes();
  await page.waitForTimeout(1500);
  assert.ok(await refreshes() - hidden <= 1, 'the clock ran on in a hidden page');
  await setHidden(false);
  assert.ok(!(await page.locator('#scroller .paused').isVisible()));
  await page.waitForTimeout(300);
  const shown = await refreshes();
  await page.waitForTimeout(1000);
  const perSecond = await refreshes() - shown;
  assert.ok(perSecond > 40 && perSecond < 100, `${perSecond} refreshes in the second after`);
  await page.keyboard.press('Escape');
  await ended(page, 'scroller');
});

test("the page's keys are not key presses of the program; every other key is", async () => {
  // Enter on the focused button starts the program.
  await page.locator('#loader .run').focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => bbsadsTest.loader.frameNumber > 30, null, { timeout: 20000 });
  const running = () => page.evaluate(() => bbsadsTest.loader.running);
  // Focus moves, browser shortcuts and function keys stay with the page.
  for (const key of ['Tab', 'Shift+Tab', 'Control+KeyS', 'Alt+ArrowLeft', 'F9', 'F12']) {
    await page.keyboard.press(key);
  }
  // Enter on a focused control works the control: here full screen, which Escape leaves.
  await page.locator('#loader .full').focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.fullscreenElement !== null);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.fullscreenElement === null);
  await page.waitForTimeout(300);
  assert.ok(await running(), 'a page key ended the program');
  assert.equal(await page.evaluate(() => bbsadsTest.loader.ending), false);
  // Any other key, wherever the focus is, ends it.
  await page.keyboard.press('ArrowDown');
  await ended(page, 'loader');
});

test('on a phone the page fits the screen and a tap on the picture ends the program', async () => {
  for (const width of [390, 320]) {
    const phone = await openPage({ viewport: { width, height: 844 }, hasTouch: true,
                                   isMobile: true, deviceScaleFactor: 2 });
    const layout = await phone.evaluate(() => {
      const r = document.querySelector('#loader .frame').getBoundingClientRect();
      return { scrollWidth: document.documentElement.scrollWidth, innerWidth,
               frame: { width: r.width, height: r.height },
               panel: document.querySelector('#loader').getBoundingClientRect().width };
    });
    assert.ok(layout.scrollWidth <= layout.innerWidth,
              `${width} px: the page is ${layout.scrollWidth} px wide`);
    assert.ok(Math.abs(layout.frame.width / layout.frame.height - 4 / 3) < 0.01);
    assert.ok(layout.frame.width > layout.panel - 40, 'the picture does not fill the width');
    assert.ok(await phone.locator('#loader .touch-hint').isVisible());

    if (width === 390) {
      await phone.getByRole('button', { name: 'Run scroller' }).tap();
      await phone.waitForFunction(() => bbsadsTest.scroller.frameNumber > 70, null, { timeout: 20000 });
      assert.match(await phone.locator('#scroller .status').textContent(), /tap/);
      await phone.locator('#scroller .screen').tap();
      await ended(phone, 'scroller');
      assert.equal(await closingText(phone, 'scroller'), headlessText('scroller'));
      assert.ok((await phone.evaluate(() => document.documentElement.scrollWidth)) <= width);
    }
    await closePage(phone);
  }
});

test('in full screen the closing text fits the screen whole, at least 12 pixels high', async () => {
  for (const [name, width, height, phone] of [['loader', 1280, 800], ['scroller', 1920, 1080],
                                              ['loader', 800, 1280], ['scroller', 390, 844, true],
                                              ['scroller', 740, 360, true]]) {
    const p = await openPage({ viewport: { width, height }, isMobile: phone, hasTouch: phone });
    await p.getByRole('button', { name: `Run ${name}` }).click();
    await p.waitForFunction((n) => bbsadsTest[n].frameNumber > 10, name, { timeout: 20000 });
    await p.keyboard.press('KeyQ');
    await ended(p, name);
    await p.locator(`#${name} .full`).click();
    await p.waitForFunction(() => document.fullscreenElement !== null);
    await p.waitForTimeout(200);
    const box = await p.evaluate((n) => {
      // Where each run of the text's characters but blanks is on the screen.
      const text = document.querySelector(`#${n} .text-screen`);
      const rects = [];
      const walk = document.createTreeWalker(text, NodeFilter.SHOW_TEXT);
      for (let node = walk.nextNode(); node; node = walk.nextNode()) {
        for (const m of node.data.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(node, m.index);
          range.setEnd(node, m.index + m[0].length);
          rects.push(...Array.from(range.getClientRects()).filter((r) => r.width > 0));
        }
      }
      return { left: Math.min(...rects.map((r) => r.left)), right: Math.max(...rects.map((r) => r.right)),
               top: Math.min(...rects.map((r) => r.top)), bottom: Math.max(...rects.map((r) => r.bottom)),
               font: parseFloat(getComputedStyle(text).fontSize),
               scrolls: text.scrollWidth > text.clientWidth + 1 || text.scrollHeight > text.clientHeight + 1 };
    }, name);
    const where = `${name} at ${width}x${height}: ${JSON.stringify(box)}`;
    assert.ok(box.left >= -0.5 && box.right <= width + 0.5 && box.top >= -0.5 && box.bottom <= height + 0.5, where);
    assert.ok(!box.scrolls, where);
    // As large as 80 columns and 25 lines of the text mode fit, never under 12 pixels.
    const fits = Math.min(0.0204 * width, 0.0272 * height);
    assert.ok(box.font >= 12 && Math.abs(box.font - Math.max(12, fits)) < 0.5, where);
    await closePage(p);
  }
});

test('without an OffscreenCanvas or animation frames in workers, the page draws the pictures',
     async () => {
  // Without the service worker, which would answer in place of the routes.
  const context = await browser.newContext({ serviceWorkers: 'block' });
  await context.addInitScript(() => { delete HTMLCanvasElement.prototype.transferControlToOffscreen; });
  const script = fs.readFileSync(path.join(site, 'run-worker.js'), 'utf8');
  await context.route('**/run-worker.js', (r) => r.fulfill({
    contentType: 'text/javascript', body: `self.requestAnimationFrame = undefined;\n${script}` }));
  const p = await context.newPage();
  const errors = [];
  p.on('pageerror', (e) => errors.push(e.message));
  await p.goto(server.url);
  await p.getByRole('button', { name: 'Run loader' }).click();
  await p.waitForFunction(() => bbsadsTest.loader.frameNumber > 140, null, { timeout: 20000 });
  const shown = await p.evaluate(() => {
    const pixels = document.querySelector('#loader canvas').getContext('2d')
                       .getImageData(0, 0, 320, 200).data;
    let lit = 0;
    for (let i = 0; i < pixels.length; i += 4) lit += pixels[i] | pixels[i + 1] | pixels[i + 2] ? 1 : 0;
    return { lit, drawn: bbsadsTest.loader.framesDrawn, refreshes: bbsadsTest.loader.refreshes };
  });
  assert.ok(shown.lit > 30000, `${shown.lit} pixels lit`);
  assert.ok(shown.drawn > 60, `${shown.drawn} pictures drawn`);
  await p.keyboard.press('KeyQ');
  await ended(p, 'loader');
  assert.equal(await closingText(p, 'loader'), headlessText('loader'));
  assert.deepEqual(errors, []);
  await context.close();
});

test('a fault in a run is one line, and the page goes on working', async () => {
  const context = await browser.newContext({ serviceWorkers: 'block' });
  const p = await context.newPage();
  const errors = [];
  p.on('pageerror', (e) => errors.push(e.message));
  // A worker whose script fails as it loads.
  await context.route('**/run-worker.js', (r) => r.fulfill({
    contentType: 'text/javascript', body: 'throw new Error("out of memory");' }));
  await p.goto(server.url);
  await p.getByRole('button', { name: 'Run loader' }).click();
  await p.waitForFunction(() => /^stopped: /.test(document.querySelector('#loader .status').textContent));
  const status = await p.locator('#loader .status').textContent();
  assert.match(status, /^stopped: .*out of memory/);
  assert.ok(!status.includes('\n'));
  await context.unroute('**/run-worker.js');
  await p.waitForTimeout(1200);  // the next spare worker is a good one
  await p.getByRole('button', { name: 'Run loader' }).click();
  await p.waitForFunction(() => bbsadsTest.loader.frameNumber > 30, null, { timeout: 20000 });
  await p.keyboard.press('KeyQ');
  await ended(p, 'loader');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the volume and the mute button are remembered between visits', async () => {
  const p = await openPage();
  await p.locator('#volume').fill('35');
  await p.getByRole('button', { name: 'Mute' }).click();
  assert.equal(await p.locator('#mute').getAttribute('aria-pressed'), 'true');
  await p.reload();
  assert.equal(await p.locator('#volume').inputValue(), '35');
  assert.equal(await p.locator('#mute').getAttribute('aria-pressed'), 'true');
  await p.getByRole('button', { name: 'Mute' }).click();
  await p.reload();
  assert.equal(await p.locator('#mute').getAttribute('aria-pressed'), 'false');
  await closePage(p);
});

test('settings saved under the page\'s earlier name are kept, and a newer one wins', async () => {
  const p = await openPage();
  await p.evaluate(() => {
    localStorage.clear();
    localStorage.setItem('tuh-volume', '42');
    localStorage.setItem('tuh-muted', 'true');
  });
  await p.reload();
  assert.equal(await p.locator('#volume').inputValue(), '42');
  assert.equal(await p.locator('#mute').getAttribute('aria-pressed'), 'true');
  await p.locator('#volume').fill('17');
  await p.reload();
  assert.equal(await p.locator('#volume').inputValue(), '17');
  assert.equal(await p.evaluate(() => localStorage.getItem('bbsads-volume')), '17');
  await closePage(p);
});

test('a link to the page has a description and a preview made from a real frame', async () => {
  const meta = await page.evaluate(() => Object.fromEntries(
      Array.from(document.querySelectorAll('meta[property], meta[name]'))
          .map((m) => [m.getAttribute('property') || m.getAttribute('name'), m.content])));
  assert.ok(meta.description.length > 40);
  assert.equal(meta['og:description'], meta.description);
  assert.equal(meta['og:image'], 'preview.png');
  const preview = readPngSize(path.join(site, 'preview.png'));
  assert.deepEqual(preview, { width: Number(meta['og:image:width']),
                              height: Number(meta['og:image:height']) });
  assert.match(await page.locator('header .about').textContent(), /bulletin board/);
  // The DOS programs, when the page was built with them, are there to take home.
  for (const name of ['LOADER.COM', 'SCROLLER.COM']) {
    const built = fs.existsSync(path.join(site, name));
    assert.equal(await page.locator(`#downloads a[href="${name}"]`).count(), built ? 1 : 0, name);
  }
});

test('the page fetched nothing from outside its folder and raised no error', () => {
  assert.deepEqual(page.foreign, []);
  assert.deepEqual(page.errors, []);
});
