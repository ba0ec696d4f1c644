// The README's pictures of the page, in headless Chromium, into a folder:
//   node tests/web/screenshot.mjs docs
// web.png: a desktop window, the scroller's closing lines beside the running loader;
// web-phone-running.png and web-phone-ended.png: a phone (390x844), the loader running, then
// its banner after a tap on the picture.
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
await desktop.screenshot({ path: path.join(folder, 'web.png') });

const context = await browser.newContext({ viewport: { width: 390, height: 844 },
                                           deviceScaleFactor: 2, isMobile: true, hasTouch: true });
const phone = await context.newPage();
await phone.goto(server.url, { waitUntil: 'load' });
await phone.getByRole('button', { name: 'Run loader' }).tap();
await phone.waitForFunction(() => bbsadsTest.loader.frameNumber > 500, null, { timeout: 30000 });
await phone.locator('#loader').scrollIntoViewIfNeeded();
await phone.screenshot({ path: path.join(folder, 'web-phone-running.png') });
await phone.locator('#loader .screen').tap();
await phone.waitForFunction(() => bbsadsTest.loader.exitCode !== null, null, { timeout: 30000 });
await phone.screenshot({ path: path.join(folder, 'web-phone-ended.png') });

await browser.close();
await server.close();
