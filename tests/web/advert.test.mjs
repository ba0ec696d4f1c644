// A page made by `advert --web` for a made-up board: its folder holds the page, the advert's
// content as advert.dat and its tune as tune.rad, and the loader there ends, after a key, with
// the advert's banner, as the headless host shows it with --advert.
//
// Needs the built page (scripts/web --build-only) and the native build (build/bin).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { bin, launch, root, runHeadless, serve, site } from './support.mjs';

const advertFile = path.join(root, 'tests/dos/test.advert.toml');
let server, browser, page, work, made;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'tuh-advert-web-'));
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
  for (const name of ['index.html', 'page.js', 'tuh.js', 'tuh.wasm', 'advert.dat', 'tune.rad']) {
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

test("the loader shows the advert's banner after a key", async () => {
  await page.getByRole('button', { name: 'Run loader' }).click();
  await page.waitForFunction(() => tuhTest.loader.frameGraphics && tuhTest.loader.frameNumber > 60,
                             null, { timeout: 20000 });
  await page.keyboard.press('Space');
  await page.waitForFunction(() => tuhTest.loader.exitCode !== null, null, { timeout: 20000 });
  const text = await page.evaluate(() => document.querySelector('#loader .text-screen').textContent);
  const textFile = path.join(work, 'loader.txt');
  runHeadless('loader', ['--advert', advertFile, '--key-at', '1', '--text', textFile]);
  assert.equal(text, fs.readFileSync(textFile, 'utf8'));
  assert.match(text, /the wormhole · 555\.0100 · 24h/);
  assert.deepEqual(page.errors, []);
});
