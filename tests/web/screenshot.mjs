// The README's picture of the page: both programs running, in headless Chromium.
//   node tests/web/screenshot.mjs docs/web.png
import { launch, serve } from './support.mjs';

const out = process.argv[2] || 'web.png';
const server = await serve();
const browser = await launch();
const page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
await page.goto(server.url, { waitUntil: 'load' });
await page.getByRole('button', { name: 'Run scroller' }).click();
await page.getByRole('button', { name: 'Run loader' }).click();
await page.waitForFunction(() => tuhTest.loader.frameNumber > 500 && tuhTest.scroller.frameNumber > 500);
await page.screenshot({ path: out });
await browser.close();
await server.close();
