// PNG pictures for the page's build step and its tools: 8-bit RGB pictures written, and 8-bit
// indexed (as the headless host writes its frames) or RGB pictures read.
import fs from 'node:fs';
import zlib from 'node:zlib';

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

const kSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// An 8-bit PNG of `channels` bytes a pixel (1 with a palette of RGB triples, or 3); each row
// takes the filter (none, left, up) whose bytes sum smallest.
export function encodePng(pixels, width, height, { channels = 3, palette = null } = {}) {
  const stride = width * channels;
  const raw = Buffer.alloc((stride + 1) * height);
  const candidate = [Buffer.alloc(stride), Buffer.alloc(stride), Buffer.alloc(stride)];
  for (let y = 0; y < height; ++y) {
    const row = pixels.subarray(y * stride, (y + 1) * stride);
    let best = 0, bestCost = Infinity;
    for (let f = 0; f < 3; ++f) {
      let cost = 0;
      for (let x = 0; x < stride; ++x) {
        const left = x >= channels ? row[x - channels] : 0, up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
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
  header.set([8, channels === 1 ? 3 : 2, 0, 0, 0], 8);
  return Buffer.concat([kSignature, chunk('IHDR', header),
                        ...(palette ? [chunk('PLTE', Buffer.from(palette))] : []),
                        chunk('IDAT', zlib.deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

// The width and height of a PNG file.
export function readPngSize(file) {
  const data = fs.readFileSync(file);
  return { width: data.readUInt32BE(16), height: data.readUInt32BE(20) };
}

// An 8-bit PNG, indexed or RGB, from its bytes: its size, its bytes row after row (an index or
// three levels a pixel) and, when indexed, its palette as RGB triples. Throws, naming `what`,
// for anything else or a damaged file.
export function decodePng(data, what = 'the picture') {
  if (data.length < 8 || !data.subarray(0, 8).equals(kSignature)) throw new Error(`${what}: not a PNG`);
  let at = 8;
  let width = 0, height = 0, channels = 0, palette = null;
  const idat = [];
  while (at + 8 <= data.length) {
    const length = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (body.length < length) throw new Error(`${what}: cut short`);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = body[9] === 3 ? 1 : body[9] === 2 ? 3 : 0;
      if (body[8] !== 8 || channels === 0 || body[12] !== 0) {
        throw new Error(`${what}: not an 8-bit indexed or RGB PNG`);
      }
    } else if (type === 'PLTE') {
      palette = Uint8Array.from(body);
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  if (channels === 0) throw new Error(`${what}: no header`);
  let raw;
  try {
    raw = zlib.inflateSync(Buffer.concat(idat));
  } catch (e) {
    throw new Error(`${what}: damaged (${e.message})`);
  }
  const stride = width * channels;
  if (raw.length < (stride + 1) * height) throw new Error(`${what}: cut short`);
  const out = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      let v = row[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = v & 0xff;
    }
  }
  if (channels === 1 && palette === null) throw new Error(`${what}: indexed without a palette`);
  return { width, height, channels, pixels: out, palette };
}

// The same from a file.
export function readPng(file) {
  return decodePng(fs.readFileSync(file), file);
}
