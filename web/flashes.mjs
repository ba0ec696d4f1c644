// Measures a program's flashes from its frames against the general and red flash thresholds of
// WCAG 2.3.1, for the page's notice and the README's figures:
//
//   node web/flashes.mjs [--rate HZ] [--field WxH] DIR...
//
// Each DIR holds the frames of one run as the headless host writes them with
// `--png 'DIR/f%d.png' --png-at all`: a PNG a refresh, numbered by the refresh (the last
// number in the file's name), RATE refreshes a second (70.086, mode 13h's). Prints, for each
// kind of flash (general, red): the most flashes any pixel makes in one second, and when; the
// largest area that changes together, as a share of a 10° visual field; and the most flashes
// in one second of areas larger than the threshold's quarter of a field, which decides. The
// exit code is 0 when every run is below the thresholds, 1 when one is not, 2 for a bad
// command line, a frame that cannot be read or a line that cannot be written (141 when standard
// output is a closed pipe, as a shell reports a program that SIGPIPE ended), each fault in one
// line.
//
// - A general change is a change of relative luminance (sRGB, linearised: 0.2126 R +
//   0.7152 G + 0.0722 B) of at least 0.1 with the darker side below 0.8; a red change one of at
//   least 20 in the red value (R - G - B) × 320 (linear levels; 0 where that is negative or
//   where R / (R + G + B) is below 0.8). A flash is a pair of opposing changes.
// - Each pixel is followed on its own: a change runs from one extreme of its value to the
//   next, over as many refreshes as it takes, and is counted at the refresh that completes it.
// - An area flashes when its pixels change together: in the same direction at the same
//   refresh. Pixels that change the opposite ways at once (an edge that moves, a scrolling
//   text) keep the area's luminance and make no flash of it.
// - A run is below the thresholds when in no one second is there more than three flashes of
//   areas of more than 25 % of a 10° field. The field defaults to a third of the picture each
//   way: the picture in full screen, where a 10° field at the usual distance from a screen is
//   a third of it (341 × 256 pixels of 1024 × 768).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import util from 'node:util';

import { readPng } from './png.mjs';

export const kRefreshHz = 70.086;
export const kGeneral = { name: 'general', change: 0.1, darkerBelow: 0.8 };
export const kRed = { name: 'red', change: 20, darkerBelow: Infinity };
export const kFieldShare = 0.25;

function linear(level) {
  const c = level / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}
const kLinear = Float64Array.from({ length: 256 }, (_, i) => linear(i));

// The relative luminance and the red value of an RGB colour of 8-bit levels.
export function luminance(r, g, b) {
  return 0.2126 * kLinear[r] + 0.7152 * kLinear[g] + 0.0722 * kLinear[b];
}
export function redValue(r, g, b) {
  const R = kLinear[r], G = kLinear[g], B = kLinear[b];
  const sum = R + G + B;
  if (sum === 0 || R / sum < 0.8) return 0;
  return Math.max(0, (R - G - B) * 320);
}

// The most pixels of `marked` (width x height, 1 or 0) that any field of fw x fh holds.
function mostInField(marked, width, height, fw, fh) {
  const w = Math.min(fw, width), h = Math.min(fh, height);
  const sum = new Uint32Array((width + 1) * (height + 1));
  for (let y = 0; y < height; ++y) {
    let row = 0;
    for (let x = 0; x < width; ++x) {
      row += marked[y * width + x];
      sum[(y + 1) * (width + 1) + x + 1] = sum[y * (width + 1) + x + 1] + row;
    }
  }
  let most = 0;
  for (let y = 0; y + h <= height; ++y) {
    for (let x = 0; x + w <= width; ++x) {
      const n = sum[(y + h) * (width + 1) + x + w] - sum[y * (width + 1) + x + w] -
                sum[(y + h) * (width + 1) + x] + sum[y * (width + 1) + x];
      if (n > most) most = n;
    }
  }
  return most;
}

// The most entries of a sorted list of refreshes that lie within one second (`span` refreshes
// after the first), and the first refresh of such a second.
function mostInASecond(at, span) {
  let most = 0, from = -1;
  for (let first = 0, last = 0; last < at.length; ++last) {
    while (at[last] - at[first] > span) ++first;
    if (last - first + 1 > most) [most, from] = [last - first + 1, at[first]];
  }
  return { most, from };
}

// Follows every pixel's value from refresh to refresh, for one kind of flash: the refreshes of
// each pixel's changes, and at each refresh the largest area of a field that changed up, and
// down, together.
class Changes {
  constructor(width, height, kind, field) {
    const pixels = width * height;
    Object.assign(this, { width, height, kind, field });
    this.extreme = new Float64Array(pixels);
    this.low = new Float64Array(pixels);
    this.high = new Float64Array(pixels);
    this.direction = new Int8Array(pixels);  // of the last change: +1 up, -1 down, 0 none yet
    this.up = new Uint8Array(pixels);
    this.down = new Uint8Array(pixels);
    this.started = false;
    this.at = new Map();  // pixel -> refreshes of its changes
    this.together = [];  // [refresh, direction, pixels of a field] for each refresh with changes
    this.largest = { pixels: 0, refresh: -1 };
  }

  note(pixel, refresh, direction) {
    let list = this.at.get(pixel);
    if (!list) this.at.set(pixel, (list = []));
    list.push(refresh);
    (direction > 0 ? this.up : this.down)[pixel] = 1;
  }

  take(values, refresh) {
    const { change, darkerBelow } = this.kind;
    const extreme = this.extreme, low = this.low, high = this.high, direction = this.direction;
    if (!this.started) {
      low.set(values);
      high.set(values);
      this.started = true;
      return;
    }
    let ups = 0, downs = 0;
    for (let p = 0; p < values.length; ++p) {
      const v = values[p];
      const d = direction[p];
      let to = 0;
      if (d === 0) {
        if (v < low[p]) low[p] = v;
        if (v > high[p]) high[p] = v;
        if (v - low[p] >= change && low[p] < darkerBelow) to = 1;
        else if (high[p] - v >= change && v < darkerBelow) to = -1;
      } else if (d > 0) {
        if (v > extreme[p]) extreme[p] = v;
        else if (extreme[p] - v >= change && v < darkerBelow) to = -1;
      } else if (v < extreme[p]) {
        extreme[p] = v;
      } else if (v - extreme[p] >= change && extreme[p] < darkerBelow) {
        to = 1;
      }
      if (to !== 0) {
        this.note(p, refresh, to);
        direction[p] = to;
        extreme[p] = v;
        if (to > 0) ++ups;
        else ++downs;
      }
    }
    const threshold = kFieldShare * this.fieldPixels();
    for (const [to, count, marked] of [[1, ups, this.up], [-1, downs, this.down]]) {
      if (count === 0) continue;
      // A field holds no more than the picture's changes: only a count that could matter is
      // worth the field's search.
      if (count > this.largest.pixels || count > threshold) {
        const n = mostInField(marked, this.width, this.height, this.field.width, this.field.height);
        if (n > this.largest.pixels) this.largest = { pixels: n, refresh };
        if (n > threshold) this.together.push([refresh, to]);
      }
      marked.fill(0);
    }
  }

  fieldPixels() {
    return Math.min(this.field.width, this.width) * Math.min(this.field.height, this.height);
  }

  // The figures: the most flashes a pixel makes in one second and when; the largest area that
  // changed together; the most flashes in one second of areas over the threshold, and when.
  figures(rate) {
    const span = Math.floor(rate);  // refreshes n .. n + span lie within one second
    let pixel = { most: 0, from: -1 };
    for (const at of this.at.values()) {
      const m = mostInASecond(at, span);
      if (m.most > pixel.most || (m.most === pixel.most && m.from < pixel.from)) pixel = m;
    }
    // The changes of large areas, a change of direction each: one after another the same way
    // is one change.
    const turns = [];
    let last = 0;
    for (const [refresh, to] of this.together) {
      if (to !== last) turns.push(refresh);
      last = to;
    }
    const areas = mostInASecond(turns, span);
    const time = (refresh) => (refresh < 0 ? null : refresh / rate);
    return {
      pixelFlashesPerSecond: pixel.most / 2,
      pixelSecond: time(pixel.from),
      largestPixels: this.largest.pixels,
      largestShare: this.largest.pixels / this.fieldPixels(),
      largestAt: time(this.largest.refresh),
      flashesPerSecond: areas.most / 2,
      worstSecond: time(areas.from),
      below: areas.most / 2 <= 3,
    };
  }
}

// The figures of a run from its frames, in order (any iterable): { number, width, height,
// pixels, palette } as png.mjs reads them (indexed, with their palette, or RGB), numbered by
// their refresh.
export function measureFlashes(frames, { rate = kRefreshHz, field = null } = {}) {
  let width = 0, height = 0, count = 0, refreshes = 0, first = 0, last = 0;
  let general, red, lum, rv;
  const lumOf = new Float64Array(256), redOf = new Float64Array(256);
  for (const frame of frames) {
    if (refreshes === 0) {
      ({ width, height } = frame);
      field = field || { width: Math.round(width / 3), height: Math.round(height / 3) };
      count = width * height;
      general = new Changes(width, height, kGeneral, field);
      red = new Changes(width, height, kRed, field);
      lum = new Float64Array(count);
      rv = new Float64Array(count);
      first = frame.number;
    } else if (frame.width !== width || frame.height !== height) {
      throw new Error(`refresh ${frame.number}: ${frame.width}x${frame.height}, not ${width}x${height}`);
    } else if (frame.number <= last) {
      throw new Error(`refresh ${frame.number} after ${last}`);
    }
    ++refreshes;
    last = frame.number;
    const px = frame.pixels;
    if (frame.palette) {
      const pal = frame.palette;
      for (let i = 0; i < pal.length / 3; ++i) {
        lumOf[i] = luminance(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]);
        redOf[i] = redValue(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]);
      }
      for (let p = 0; p < count; ++p) {
        lum[p] = lumOf[px[p]];
        rv[p] = redOf[px[p]];
      }
    } else {
      for (let p = 0; p < count; ++p) {
        lum[p] = luminance(px[3 * p], px[3 * p + 1], px[3 * p + 2]);
        rv[p] = redValue(px[3 * p], px[3 * p + 1], px[3 * p + 2]);
      }
    }
    general.take(lum, frame.number);
    red.take(rv, frame.number);
  }
  if (refreshes === 0) throw new Error('no frames');
  const g = general.figures(rate), r = red.figures(rate);
  return { refreshes, seconds: (last - first + 1) / rate, field, general: g, red: r,
           below: g.below && r.below };
}

// The frames of a folder, by the refresh number in their names, read one at a time.
export function* readFrames(dir) {
  let names;
  try {
    names = fs.readdirSync(dir);
  } catch (e) {
    const why = { ENOENT: 'no such folder', ENOTDIR: 'not a folder' }[e.code] || e.message;
    throw new Error(`${dir}: ${why}`);
  }
  names = names.filter((n) => /\d+\D*\.png$/i.test(n));
  if (names.length === 0) throw new Error(`${dir}: no numbered PNG frames`);
  const numbered = names.map((n) => ({ name: n, number: Number(n.match(/(\d+)\D*\.png$/i)[1]) }))
    .sort((a, b) => a.number - b.number);
  for (const { name, number } of numbered) yield { number, ...readPng(path.join(dir, name)) };
}

// The figures as lines of text.
export function describe(name, m) {
  const lines = [`${name}: ${m.refreshes} refreshes (${m.seconds.toFixed(1)} s); ` +
                 `a 10° field is ${m.field.width}x${m.field.height} pixels`];
  const from = (t) => (t === null ? '' : `, from ${t.toFixed(2)} s`);
  const flashes = (n) => `${n} flash${n === 1 ? '' : 'es'} a second`;
  for (const kind of ['general', 'red']) {
    const f = m[kind];
    lines.push(`  ${`${kind}:`.padEnd(8)} ${flashes(f.flashesPerSecond)} of areas over 25 % ` +
               `of a field${from(f.worstSecond)}; the largest area changing together ` +
               `${(100 * f.largestShare).toFixed(1)} % of a field (${f.largestPixels} pixels` +
               `${f.largestAt === null ? '' : ` at ${f.largestAt.toFixed(2)} s`}); ` +
               `at one pixel ${flashes(f.pixelFlashesPerSecond)}${from(f.pixelSecond)}`);
  }
  lines.push(`  ${m.below ? 'below' : 'ABOVE'} the general and red flash thresholds`);
  return lines.join('\n');
}

// A line of standard output that could not be written: why, as the system says it.
class WriteFailure extends Error {
  constructor(e) {
    const known = util.getSystemErrorMap().get(e.errno);
    super(`cannot write standard output: ${known ? known[1][0].toUpperCase() + known[1].slice(1) : e.message}`);
    this.closedPipe = e.code === 'EPIPE';
  }
}

// Writes a line of standard output; the failure of the write, when it fails.
function say(text) {
  return new Promise((resolve, reject) => {
    process.stdout.write(`${text}\n`, (e) => (e ? reject(new WriteFailure(e)) : resolve()));
  });
}

async function main(args) {
  const usage = 'usage: node web/flashes.mjs [--rate HZ] [--field WxH] DIR...';
  let rate = kRefreshHz, field = null;
  const dirs = [];
  for (let i = 0; i < args.length; ++i) {
    const a = args[i];
    if (a === '-h' || a === '--help') {
      await say(usage);
      return 0;
    } else if (a === '--rate') {
      rate = Number(args[++i]);
      if (!(rate > 0)) {
        console.error(`flashes: --rate needs a number of refreshes a second\n${usage}`);
        return 2;
      }
    } else if (a === '--field') {
      const m = /^(\d+)x(\d+)$/.exec(args[++i] || '');
      if (!m || Number(m[1]) === 0 || Number(m[2]) === 0) {
        console.error(`flashes: --field needs WIDTHxHEIGHT in pixels\n${usage}`);
        return 2;
      }
      field = { width: Number(m[1]), height: Number(m[2]) };
    } else if (a.startsWith('-')) {
      console.error(`flashes: unknown option ${a}\n${usage}`);
      return 2;
    } else {
      dirs.push(a);
    }
  }
  if (dirs.length === 0) {
    console.error(usage);
    return 2;
  }
  let below = true;
  for (const dir of dirs) {
    let m;
    try {
      m = measureFlashes(readFrames(dir), { rate, field });
    } catch (e) {
      console.error(`flashes: ${e.message}`);
      return 2;
    }
    await say(describe(dir, m));
    below &&= m.below;
  }
  return below ? 0 : 1;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.stdout.on('error', () => {});  // say() reports it
  main(process.argv.slice(2)).then((code) => {
    process.exitCode = code;
  }, (e) => {
    if (!(e instanceof WriteFailure)) throw e;
    console.error(`flashes: ${e.message}`);
    process.exitCode = e.closedPipe ? 141 : 2;
  });
}
