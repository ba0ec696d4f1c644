// The flash measure (web/flashes.mjs) on made-up frame sequences whose flashes are known, from
// its command line on PNG frames, and on the programs' own frames, which are below the
// thresholds as the page and the README say.
//
// Needs the native build (build/bin) for the last test.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { measureFlashes, readFrames } from '../../web/flashes.mjs';
import { encodePng } from '../../web/png.mjs';
import { root, runHeadless } from './support.mjs';

const kWidth = 320, kHeight = 200;
const tool = path.join(root, 'web/flashes.mjs');
let work;

before(() => { work = fs.mkdtempSync(path.join(os.tmpdir(), 'bbsads-flashes-')); });
after(() => fs.rmSync(work, { recursive: true, force: true }));

// `count` indexed frames at 70.086 Hz: paint(x, y, n) gives each pixel's palette index in frame
// n; the palette is the same for all.
function* frames(count, palette, paint) {
  for (let n = 0; n < count; ++n) {
    const pixels = new Uint8Array(kWidth * kHeight);
    for (let y = 0; y < kHeight; ++y) {
      for (let x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = paint(x, y, n);
    }
    yield { number: n, width: kWidth, height: kHeight, pixels, palette: Uint8Array.from(palette.flat()) };
  }
}

const black = [0, 0, 0], white = [255, 255, 255], red = [255, 0, 0], grey = [127, 127, 127];
const inBox = (x, y, w, h) => x >= 40 && x < 40 + w && y >= 30 && y < 30 + h;
// A box that takes colour 1 for `on` refreshes, then colour 0 for `off`, over colour 0.
const blinking = (w, h, on, off) => (x, y, n) => (inBox(x, y, w, h) && n % (on + off) < on ? 1 : 0);

test('flashes of a large area are counted and decide; small or slow ones pass', () => {
  const cases = [
    // A white box the size of a field blinking 7 times a second: 15 changes within a second
    // (0.999 s from the first to the last).
    { name: 'large, fast', palette: [black, white], paint: blinking(110, 70, 5, 5),
      general: 7.5, red: 0, below: false },
    // The same, once a second: three changes, 0.999 s apart from the first to the last.
    { name: 'large, slow', palette: [black, white], paint: blinking(110, 70, 35, 35),
      general: 1.5, red: 0, below: true },
    // A box of 40x40: 22 % of a field.
    { name: 'small, fast', palette: [black, white], paint: blinking(40, 40, 5, 5),
      general: 0, red: 0, pixel: 7.5, below: true },
    // Saturated red against a grey of its luminance: red flashes alone.
    { name: 'red', palette: [grey, red], paint: blinking(110, 70, 5, 5),
      general: 0, red: 7.5, below: false },
    // Grey noise as dark as the loader's, flickering at every refresh: too dim to flash.
    { name: 'dim noise', palette: Array.from({ length: 18 }, (_, i) => [4 * i, 4 * i, 4 * i]),
      paint: (x, y, n) => (x * 7 + y * 13 + n * 5 + ((x * y) >> 3)) % 18, general: 0, red: 0,
      pixel: 0, below: true },
  ];
  for (const c of cases) {
    const m = measureFlashes(frames(140, c.palette, c.paint));
    assert.equal(m.general.flashesPerSecond, c.general, `${c.name}: general`);
    assert.equal(m.red.flashesPerSecond, c.red, `${c.name}: red`);
    if (c.pixel !== undefined) assert.equal(m.general.pixelFlashesPerSecond, c.pixel, `${c.name}: a pixel`);
    assert.equal(m.below, c.below, c.name);
  }
});

test('an edge that moves flashes each pixel it crosses, but no area', () => {
  // White bars 8 pixels wide, 8 apart, scrolling 2 pixels a refresh over the whole picture.
  const m = measureFlashes(frames(140, [black, white], (x, y, n) => ((x + 2 * n) >> 3) & 1));
  assert.ok(m.general.pixelFlashesPerSecond > 3, `${m.general.pixelFlashesPerSecond}`);
  assert.equal(m.general.flashesPerSecond, 0);
  assert.ok(m.general.largestShare <= 0.25, `${m.general.largestShare}`);
  assert.ok(m.below);
});

// A folder of the frames as the headless host writes them, numbered from 100.
function write(name, seq) {
  const dir = path.join(work, name);
  fs.mkdirSync(dir);
  for (const f of seq) {
    fs.writeFileSync(path.join(dir, `f${f.number + 100}.png`),
                     encodePng(f.pixels, f.width, f.height, { channels: 1, palette: f.palette }));
  }
  return dir;
}

test('the command line reads a folder of frames and says whether they pass', () => {
  const fast = write('fast', frames(80, [black, white], blinking(110, 70, 5, 5)));
  const slow = write('slow', frames(80, [black, white], blinking(110, 70, 35, 35)));
  // The frames read back in the order of their numbers, as the headless host numbers them.
  assert.deepEqual(Array.from(readFrames(fast), (f) => f.number).slice(0, 3), [100, 101, 102]);

  const run = (...args) => spawnSync(process.execPath, [tool, ...args], { encoding: 'utf8' });
  const passing = run(slow);
  assert.equal(passing.status, 0, passing.stderr);
  assert.match(passing.stdout, /^ {2}below the general and red flash thresholds$/m);
  const failing = run(slow, fast);
  assert.equal(failing.status, 1);
  assert.match(failing.stdout, /general: 7.5 flashes a second of areas over 25 % of a field, from /);
  assert.match(failing.stdout, /ABOVE the general and red flash thresholds/);

  fs.writeFileSync(path.join(slow, 'f999.png'), 'not a picture');
  const broken = run(slow);
  assert.equal(broken.status, 2);
  assert.equal(broken.stderr, `flashes: ${path.join(slow, 'f999.png')}: not a PNG\n`);
  for (const args of [[], ['--field', '3'], ['--rate', 'x', slow], [path.join(work, 'none')]]) {
    const r = run(...args);
    assert.equal(r.status, 2, args.join(' '));
    assert.ok(r.stderr.startsWith('flashes: ') || r.stderr.startsWith('usage: '), r.stderr);
  }
});

test('a line the command line cannot write ends it with one line saying why', async () => {
  const dir = write('written', frames(20, [black, white], blinking(110, 70, 5, 5)));
  // A closed pipe: the reader has gone before the tool can have written its first line.
  const child = spawn(process.execPath, [tool, dir, dir], { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.destroy();
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (text) => { stderr += text; });
  const status = await new Promise((resolve) => child.on('close', resolve));
  assert.equal(status, 141);
  assert.equal(stderr, 'flashes: cannot write standard output: Broken pipe\n');
  // A full disk.
  if (fs.existsSync('/dev/full')) {
    const full = fs.openSync('/dev/full', 'w');
    const r = spawnSync(process.execPath, [tool, dir], { stdio: ['ignore', full, 'pipe'], encoding: 'utf8' });
    fs.closeSync(full);
    assert.equal(r.status, 2);
    assert.equal(r.stderr, 'flashes: cannot write standard output: No space left on device\n');
  }
});

test("the programs' own frames are below the thresholds", () => {
  for (const [name, seconds] of [['loader', 10], ['scroller', 30]]) {
    const dir = path.join(work, name);
    fs.mkdirSync(dir);
    runHeadless(name, ['--quiet', '--key-at', String(seconds), '--png', path.join(dir, 'f%d.png'),
                       '--png-at', 'all']);
    const m = measureFlashes(readFrames(dir));
    assert.ok(m.below, `${name}: ${JSON.stringify(m)}`);
    assert.equal(m.general.flashesPerSecond, 0, name);
    assert.equal(m.red.flashesPerSecond, 0, name);
  }
});
