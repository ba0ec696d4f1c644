// The web page in headless Chromium, against the headless host: each program shows on the
// canvas exactly the refresh the headless host renders, its sound reaches the worklet, a key
// ends it with the closing text that --text writes; the player rejects a bad module with the
// command-line radplay's fault line and plays a good one.
//
// Needs the built page (scripts/web --build-only) and the native build (build/bin).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { bin, launch, readIndexedPng, runHeadless, serve } from './support.mjs';

const kRefreshHz = 70.086;
let server, browser, page, work;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'tuh-web-'));
  server = await serve();
  browser = await launch();
  page = await browser.newPage();
  page.errors = [];
  page.foreign = [];  // requests for anything outside the page's own folder
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.on('request', (r) => {
    if (!r.url().startsWith(server.url) && !r.url().startsWith('data:')) page.foreign.push(r.url());
  });
  await page.goto(server.url);
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

async function checkProgram(name, { sound }) {
  await page.getByRole('button', { name: `Run ${name}` }).click();
  // A few seconds in: the picture on the canvas is the program's, refresh for refresh.
  await page.waitForFunction((n) => tuhTest[n].frameGraphics && tuhTest[n].frameNumber > 180,
                             name, { timeout: 20000 });
  const shown = await page.evaluate((n) => ({
    number: tuhTest[n].frameNumber,
    indices: Array.from(tuhTest[n].frameIndices),
  }), name);
  const frames = path.join(work, name);
  fs.mkdirSync(frames);
  runHeadless(name, ['--key-at', String(shown.number / kRefreshHz + 0.5), '--png',
                     path.join(frames, 'f%d.png'), '--png-at', 'all']);
  const expected = readIndexedPng(path.join(frames, `f${shown.number}.png`));
  assert.equal(expected.width * expected.height, shown.indices.length);
  const differing = shown.indices.filter((v, i) => v !== expected.indices[i]).length;
  assert.equal(differing, 0, `refresh ${shown.number}: ${differing} pixels differ`);

  // The chip's samples reached the worklet.
  const audio = await page.evaluate((n) => ({
    samplesIn: tuhTest[n].audioSamplesIn, nonZero: tuhTest[n].audioNonZero,
  }), name);
  assert.ok(audio.samplesIn > 49716, `only ${audio.samplesIn} samples reached the worklet`);
  if (sound) assert.ok(audio.nonZero > 0, 'the samples are all zero');

  // A key ends it; the closing text is the text screen --text writes.
  await page.keyboard.press('Space');
  await page.waitForFunction((n) => tuhTest[n].exitCode !== null, name, { timeout: 20000 });
  const ended = await page.evaluate((n) => ({
    code: tuhTest[n].exitCode,
    text: document.querySelector(`#${n} .text-screen`).textContent,
  }), name);
  const textFile = path.join(work, `${name}.txt`);
  runHeadless(name, ['--key-at', '1', '--text', textFile]);
  assert.equal(ended.code, 0);
  assert.equal(ended.text, fs.readFileSync(textFile, 'utf8'));
  assert.ok(await page.getByRole('button', { name: `Run ${name} again` }).isEnabled());
}

test('loader: the canvas, the sound and the banner', async () => {
  await checkProgram('loader', { sound: true });
});

test('scroller: the canvas, the sound and the closing lines', async () => {
  await checkProgram('scroller', { sound: false });
});

test('player: a bad module shows its fault line, a good one plays', async () => {
  const input = page.locator('#module-file');
  const line = page.locator('#player .player-line');

  // A module whose version byte is wrong, as the command-line radplay reports it.
  const bad = Buffer.from('RAD \x11\x00', 'latin1');
  const badFile = path.join(work, 'bad.rad');
  fs.writeFileSync(badFile, bad);
  const cli = spawnSync(path.join(bin, 'radplay'), [badFile, '--wav', path.join(work, 'bad.wav')],
                        { encoding: 'utf8' });
  assert.equal(cli.status, 1);
  const fault = cli.stderr.trim().replace(`radplay: ${badFile}: `, '');
  await input.setInputFiles({ name: 'bad.rad', mimeType: 'application/octet-stream', buffer: bad });
  await page.waitForFunction(() => document.querySelector('#player .player-line.fault'));
  assert.equal(await line.textContent(), `bad.rad: ${fault}`);
  assert.equal(await page.evaluate(() => tuhTest.player.running), false);

  // The same file dropped on the page.
  await page.evaluate((bytes) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], 'dropped.rad'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
  }, Array.from(bad));
  await page.waitForFunction(() => document.querySelector('#player .player-line')
                                       .textContent.startsWith('dropped.rad: '));
  assert.equal(await line.textContent(), `dropped.rad: ${fault}`);

  // The tune plays: the progress line moves on.
  await input.setInputFiles(path.join(bin, 'tune.rad'));
  const progress = /^order +\d+\/\d+ {2}pattern +\d+ {2}line +\d+ {2}\d+:\d\d\.\d$/;
  await page.waitForFunction(() => /0:0[1-9]/.test(
      document.querySelector('#player .player-line').textContent), null, { timeout: 20000 });
  const first = await line.textContent();
  await page.waitForTimeout(1200);
  const later = await line.textContent();
  assert.match(first, progress);
  assert.match(later, progress);
  assert.notEqual(later, first);
  assert.ok(await page.evaluate(() => tuhTest.player.audioSamplesIn) > 0);

  await page.getByRole('button', { name: 'Stop' }).click();
  await page.waitForFunction(() => !tuhTest.player.running, null, { timeout: 10000 });
});

test('a hidden page stops the emulated clock, which then goes on without catching up', async () => {
  await page.getByRole('button', { name: 'Run scroller again' }).click();
  await page.waitForFunction(() => tuhTest.scroller.refreshes > 70, null, { timeout: 20000 });
  const refreshes = () => page.evaluate(() => tuhTest.scroller.refreshes);
  await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
  });
  await page.waitForTimeout(300);  // the run sees it at its next pacing sleep
  const hidden = await refreshes();
  await page.waitForTimeout(1500);
  assert.ok(await refreshes() - hidden <= 1, 'the clock ran on in a hidden page');
  await page.evaluate(() => { delete document.hidden; });
  await page.waitForTimeout(300);
  const shown = await refreshes();
  await page.waitForTimeout(1000);
  const perSecond = await refreshes() - shown;
  assert.ok(perSecond > 40 && perSecond < 100, `${perSecond} refreshes in the second after`);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => tuhTest.scroller.exitCode !== null, null, { timeout: 20000 });
});

test('the page fetched nothing from outside its folder and raised no error', () => {
  assert.deepEqual(page.foreign, []);
  assert.deepEqual(page.errors, []);
});
