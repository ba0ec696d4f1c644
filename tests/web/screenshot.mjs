// The README's pictures of the page, in headless Chromium, into a folder:
//   node tests/web/screenshot.mjs docs
// web.png: a desktop window, the scroller's closing lines beside the running loader;
// web-phone-running.png and web-phone-ended.png: a phone (390x844), the loader running, then
// its banner after a tap on the picture; web-phone-closing.png: the scroller's closing lines on
// a phone 320 pixels wide, and web-landscape.png on a phone on its side (740x360).
import path from 'node:path';

import { launch, serve } from './support.mjs';

const folder = process.argv[2] || '.';
const server = await serve();
const browser = await launch();

const desktop = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
await desktop.goto(server.url, { waitUntil: 'load' });
await desktop.getByRole('button', { name: 'Run scroller' }).click();
await desktop.waitForFunction(() => bbsadsTest.scroller.frameNumber > 400, null, { timeout: 30000 });
await desktop.keyboard.press('KeyQ');
await desktop.waitForFunction(() => bbsadsTest.scroller.exitCode !== null, null, { timeout: 30000 });
await desktop.getByRole('button', { name: 'Run loader' }).click();
await desktop.waitForFunction(() => bbsadsTest.loader.frameNumber > 500, null, { timeout: 30000 });
await desktop.evaluate(() => window.scrollTo(0, 0));
await desktop.screenshot({ path: path.join(folder, 'web.png') });

const phone = async (width, height) => {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 2,
                                             isMobile: true, hasTouch: true });
  const page = await context.newPage();
  await page.goto(server.url, { waitUntil: 'load' });
  return page;
};

const tall = await phone(390, 844);
await tall.getByRole('button', { name: 'Run loader' }).tap();
await tall.waitForFunction(() => bbsadsTest.loader.frameNumber > 500, null, { timeout: 30000 });
await tall.locator('#loader').scrollIntoViewIfNeeded();
await tall.screenshot({ path: path.join(folder, 'web-phone-running.png') });
await tall.locator('#loader .screen').tap();
await tall.waitForFunction(() => bbsadsTest.loader.exitCode !== null, null, { timeout: 30000 });
await tall.screenshot({ path: path.join(folder, 'web-phone-ended.png') });

for (const [width, height, name] of [[320, 640, 'web-phone-closing.png'], [740, 360, 'web-landscape.png']]) {
  const page = await phone(width, height);
  await page.getByRole('button', { name: 'Run scroller' }).tap();
  await page.waitForFunction(() => bbsadsTest.scroller.frameNumber > 200, null, { timeout: 30000 });
  await page.locator('#scroller .screen').tap();
  await page.waitForFunction(() => bbsadsTest.scroller.exitCode !== null, null, { timeout: 30000 });
  await page.locator('#scroller .screen').evaluate((e) => e.scrollIntoView({ block: 'start' }));
  await page.screenshot({ path: path.join(folder, name) });
}

await browser.close();
await server.close();
