// What the browser test and the benchmark share: a static server for the built page, the
// system's Chromium under Playwright, and readers for the headless host's captures.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';

import { readPng, readPngSize } from '../../web/png.mjs';

export { readPng, readPngSize };

export const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const site = process.env.BBSADS_WEB_SITE || path.join(root, 'build-web/site');
export const bin = process.env.BBSADS_BIN || path.join(root, 'build/bin');

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.rad': 'application/octet-stream', '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// Serves the page's folder on a free port of localhost as a static host does: each file with
// its time, and "not modified" to a request that has it. Resolves to { url, close, sent,
// offline }: `sent` lists the files sent whole, in order; while `offline` is true every
// request fails as without a network.
export function serve(folder = site) {
  const state = { sent: [], offline: false };
  const server = http.createServer((req, res) => {
    if (state.offline) {
      req.socket.destroy();
      return;
    }
    const name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    const file = path.join(folder, name === '/' ? 'index.html' : name);
    if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    const modified = new Date(Math.floor(fs.statSync(file).mtimeMs / 1000) * 1000);
    const since = Date.parse(req.headers['if-modified-since'] || '');
    if (!Number.isNaN(since) && modified.getTime() <= since) {
      res.writeHead(304, { 'Last-Modified': modified.toUTCString() }).end();
      return;
    }
    state.sent.push(path.relative(folder, file));
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                         'Last-Modified': modified.toUTCString() });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const served = {
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((done) => {
          server.closeAllConnections();
          server.close(done);
        }),
        get sent() { return state.sent; },
        get offline() { return state.offline; },
        set offline(v) {
          state.offline = v;
          if (v) server.closeAllConnections();
        },
      };
      resolve(served);
    });
  });
}

// A page of a browser context of its own, at the address `url` (a served folder's, and a query),
// which records its errors and any request that leaves the folder at `home`.
export async function openPage(browser, url, options = {}, home = url) {
  const context = await browser.newContext(options);
  const p = await context.newPage();
  p.errors = [];
  p.foreign = [];
  p.on('pageerror', (e) => p.errors.push(e.message));
  p.on('request', (r) => {
    if (!r.url().startsWith(home) && !r.url().startsWith('data:')) p.foreign.push(r.url());
  });
  await p.goto(url);
  return p;
}

// Closes such a page, which must have made no request outside its folder and raised no error.
export async function closePage(p) {
  assert.deepEqual(p.foreign, [], 'requests outside the page');
  assert.deepEqual(p.errors, [], 'errors on the page');
  await p.context().close();
}

// The system's Chromium: CHROMIUM names it, else the first chromium on PATH.
export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

// Headless Chromium (a fresh profile each time) that may play sound without a gesture and calls
// nowhere.
export function launch() {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: [
      '--autoplay-policy=no-user-gesture-required',
      '--disable-gpu',
      '--disable-quic',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-features=MediaRouter,OptimizationHints,Translate',
    ],
  });
}

// Runs a built program headless; throws with its stderr when it fails.
export function runHeadless(program, args) {
  const r = spawnSync(path.join(bin, program), ['--headless', ...args], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: exit ${r.status}\n${r.stderr}`);
  return r;
}

// The indices of an 8-bit indexed PNG as the headless host writes it.
export function readIndexedPng(file) {
  const png = readPng(file);
  if (png.channels !== 1) throw new Error(`${file}: not 8-bit indexed`);
  return { width: png.width, height: png.height, indices: png.pixels };
}
