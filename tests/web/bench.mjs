// The web page's figures, measured in headless Chromium (a benchmark, not a test): the size of
// the page's files, the time from the click on "Run loader" to its first frame on the canvas,
// the frame rate and the CPU the page takes while the loader runs, and the audio queue's
// length as the worklet reports it. Run by scripts/web-bench.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { launch, serve, site } from './support.mjs';

const seconds = Number(process.env.BENCH_SECONDS || 10);

let raw = 0, packed = 0;
console.log('page files (bytes, and gzip -9):');
for (const name of fs.readdirSync(site).sort()) {
  const bytes = fs.readFileSync(path.join(site, name));
  const gz = zlib.gzipSync(bytes, { level: 9 }).length;
  raw += bytes.length;
  packed += gz;
  console.log(`  ${name.padEnd(18)} ${String(bytes.length).padStart(8)} ${String(gz).padStart(8)}`);
}
console.log(`  ${'total'.padEnd(18)} ${String(raw).padStart(8)} ${String(packed).padStart(8)}`);

const server = await serve();
const browser = await launch();
const page = await browser.newPage();
await page.goto(server.url, { waitUntil: 'load' });
await page.waitForTimeout(1000);  // as a visitor would: the page has settled before the click
const cdp = await page.context().newCDPSession(page);
await cdp.send('Performance.enable');
const system = await browser.newBrowserCDPSession();

const cpuTimes = async () => {
  const { processInfo } = await system.send('SystemInfo.getProcessInfo');
  const byType = {};
  for (const p of processInfo) byType[p.type] = (byType[p.type] || 0) + p.cpuTime;
  return byType;
};
const taskSeconds = async () => {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value;
};

await page.getByRole('button', { name: 'Run loader' }).click();
await page.waitForFunction(() => tuhTest.loader.firstFrameTime > 0);
const firstFrameMs = await page.evaluate(() => tuhTest.loader.firstFrameTime - tuhTest.loader.clickTime);
await page.waitForTimeout(2000);  // past the start-up

const start = { cpu: await cpuTimes(), task: await taskSeconds(), wall: Date.now(),
                page: await page.evaluate(() => ({ drawn: tuhTest.loader.framesDrawn,
                                                   refreshes: tuhTest.loader.refreshes })) };
const queue = [];
while (Date.now() - start.wall < seconds * 1000) {
  await page.waitForTimeout(100);
  const q = await page.evaluate(() => tuhTest.loader.audioQueueMs);
  if (q >= 0) queue.push(q);
}
const end = { cpu: await cpuTimes(), task: await taskSeconds(), wall: Date.now(),
              page: await page.evaluate(() => ({ drawn: tuhTest.loader.framesDrawn,
                                                 refreshes: tuhTest.loader.refreshes,
                                                 underruns: tuhTest.loader.audioUnderruns })) };
const wall = (end.wall - start.wall) / 1000;
const share = (type) => (100 * ((end.cpu[type] || 0) - (start.cpu[type] || 0))) / wall;
const mean = queue.reduce((a, b) => a + b, 0) / queue.length;

console.log(`loader in Chromium ${browser.version()}, over ${wall.toFixed(1)} s:`);
console.log(`  click to first frame     ${firstFrameMs.toFixed(0)} ms`);
console.log(`  frames drawn             ${((end.page.drawn - start.page.drawn) / wall).toFixed(1)} a second` +
            ` (${((end.page.refreshes - start.page.refreshes) / wall).toFixed(2)} emulated refreshes a second)`);
console.log(`  page's main thread busy  ${((100 * (end.task - start.task)) / wall).toFixed(1)} % of one core`);
console.log(`  renderer process CPU     ${share('renderer').toFixed(1)} % of one core` +
            ` (GPU process ${share('gpu').toFixed(1)} %, browser ${share('browser').toFixed(1)} %)`);
console.log(`  audio queue              ${mean.toFixed(1)} ms on average, ` +
            `${Math.min(...queue).toFixed(1)} to ${Math.max(...queue).toFixed(1)} ms ` +
            `(${queue.length} readings, ${end.page.underruns} underruns)`);

await page.keyboard.press('Space');
await page.waitForFunction(() => tuhTest.loader.exitCode !== null);
await browser.close();
await server.close();
