// The web page's figures, measured in headless Chromium (a benchmark, not a test), each beside
// its goal: what the server sends for a visit and a run of the loader (its service worker's
// files too), gzipped as a static host sends them; the time from the click on "Run loader" to
// its first picture that is not all black; the frame rate and the CPU the page takes while the
// loader runs (BENCH_SECONDS, default 10), with nothing of the benchmark's own running in the
// page meanwhile; then, for as long again, the audio queue's length as the worklet reports it;
// and the page's memory before, during and after a run. Run by scripts/web-bench.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { launch, serve, site } from './support.mjs';

const seconds = Number(process.env.BENCH_SECONDS || 10);
const goal = (ok, text) => `(goal: ${text}, ${ok ? 'met' : 'NOT MET'})`;

const kGoalKb = 120, kGoalFirstFrameMs = 100, kGoalRendererShare = 10;

const server = await serve();
const browser = await launch();
const page = await browser.newPage();
await page.goto(server.url, { waitUntil: 'load' });
await page.waitForTimeout(1000);  // as a visitor would: the page has settled before the click
const cdp = await page.context().newCDPSession(page);
await cdp.send('Performance.enable');
const system = await browser.newBrowserCDPSession();

const processes = async () => (await system.send('SystemInfo.getProcessInfo')).processInfo;
const cpuTimes = async () => {
  const byType = {};
  for (const p of await processes()) byType[p.type] = (byType[p.type] || 0) + p.cpuTime;
  return byType;
};
// The renderers' private resident memory (their anonymous pages, where the system shows them:
// Linux), and the page's JS heap, after a garbage collection.
const memory = async () => {
  await cdp.send('HeapProfiler.collectGarbage');
  let rss = 0;
  for (const p of await processes()) {
    if (p.type !== 'renderer') continue;
    try {
      rss += Number(fs.readFileSync(`/proc/${p.id}/status`, 'utf8').match(/RssAnon:\s+(\d+)/)[1]) * 1024;
    } catch (e) {
      return null;
    }
  }
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  // The instances of the module that exist: one for each run (its worker goes with it).
  const instances = await page.evaluate(() => Object.values(bbsadsTest).filter((p) => p.run !== null)
                                                  .map((p) => p.memoryBytes));
  return { rss, heap: usedSize, instances };
};
const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
const showMemory = (m) => {
  if (m === null) return 'not measured';
  const total = m.instances.reduce((a, b) => a + b, 0);
  return `${m.instances.length} instance${m.instances.length === 1 ? '' : 's'} (${mb(total)}); ` +
         `renderer ${mb(m.rss)} private, page's JS heap ${mb(m.heap)}`;
};
const taskSeconds = async () => {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value;
};

const idle = await memory();
const sentBefore = server.sent.length;
await page.getByRole('button', { name: 'Run loader' }).click();
await page.waitForFunction(() => bbsadsTest.loader.firstFrameTime > 0);
const firstFrameMs = await page.evaluate(() => bbsadsTest.loader.firstFrameTime - bbsadsTest.loader.clickTime);
await page.waitForTimeout(2000);  // past the start-up

const start = { cpu: await cpuTimes(), task: await taskSeconds(), wall: Date.now(),
                page: await page.evaluate(() => ({ drawn: bbsadsTest.loader.framesDrawn,
                                                   refreshes: bbsadsTest.loader.refreshes })) };
// The CPU is measured with the page left alone: reading the queue from it ten times a second
// costs its renderer about half a percent of a core (its main and IO threads).
await page.waitForTimeout(seconds * 1000);
const end = { cpu: await cpuTimes(), task: await taskSeconds(), wall: Date.now(),
              page: await page.evaluate(() => ({ drawn: bbsadsTest.loader.framesDrawn,
                                                 refreshes: bbsadsTest.loader.refreshes })) };
const wall = (end.wall - start.wall) / 1000;
const share = (type) => (100 * ((end.cpu[type] || 0) - (start.cpu[type] || 0))) / wall;
const renderer = share('renderer');
const queue = [];
while (Date.now() - end.wall < seconds * 1000) {
  await page.waitForTimeout(100);
  const q = await page.evaluate(() => bbsadsTest.loader.audioQueueMs);
  if (q >= 0) queue.push(q);
}
const underruns = await page.evaluate(() => bbsadsTest.loader.audioUnderruns);
const mean = queue.reduce((a, b) => a + b, 0) / queue.length;
const running = await memory();

await page.keyboard.press('Space');
await page.waitForFunction(() => bbsadsTest.loader.exitCode !== null);
const sent = server.sent.slice();
await page.waitForTimeout(1500);
const after = await memory();
// The page once the run has ended: no worker runs, the sound is suspended.
const idleStart = { cpu: await cpuTimes(), wall: Date.now() };
await page.waitForTimeout(3000);
const idleEnd = { cpu: await cpuTimes(), wall: Date.now() };
const idleShare = (100 * ((idleEnd.cpu.renderer || 0) - (idleStart.cpu.renderer || 0))) /
                  ((idleEnd.wall - idleStart.wall) / 1000);

// The site's files, and what the server sent whole for the visit and the run (a file sent twice
// counts twice); what the page only offers (downloads, the link preview, the larger icons) is
// sent only when asked for.
const gzipped = new Map();
console.log('page files (bytes, gzip -9, and times sent for a visit and a run):');
for (const name of fs.readdirSync(site).sort()) {
  const bytes = fs.readFileSync(path.join(site, name));
  gzipped.set(name, [bytes.length, zlib.gzipSync(bytes, { level: 9 }).length]);
  const times = sent.filter((n) => n === name).length;
  console.log(`  ${name.padEnd(20)} ${String(bytes.length).padStart(8)} ${String(gzipped.get(name)[1]).padStart(8)}` +
              `  ${times === 0 ? '(not sent)' : `sent ${times === 1 ? 'once' : `${times} times`}`}`);
}
const total = sent.reduce((sum, n) => [sum[0] + gzipped.get(n)[0], sum[1] + gzipped.get(n)[1]], [0, 0]);
const sentKb = total[1] / 1024;
console.log(`  ${'a visit and a run'.padEnd(20)} ${String(total[0]).padStart(8)} ${String(total[1]).padStart(8)}` +
            `  = ${sentKb.toFixed(1)} KB gzipped, ${sent.length} files (${sentBefore} before the click) ` +
            goal(sentKb <= kGoalKb, `at most ${kGoalKb} KB`));

console.log(`loader in Chromium ${browser.version()}, over ${wall.toFixed(1)} s:`);
console.log(`  click to first picture   ${firstFrameMs.toFixed(0)} ms ` +
            goal(firstFrameMs <= kGoalFirstFrameMs, `at most ${kGoalFirstFrameMs} ms`));
console.log(`  frames drawn             ${((end.page.drawn - start.page.drawn) / wall).toFixed(1)} a second` +
            ` (${((end.page.refreshes - start.page.refreshes) / wall).toFixed(2)} emulated refreshes a second)`);
console.log(`  page's main thread busy  ${((100 * (end.task - start.task)) / wall).toFixed(1)} % of one core`);
console.log(`  renderer process CPU     ${renderer.toFixed(1)} % of one core ` +
            goal(renderer <= kGoalRendererShare, `at most ${kGoalRendererShare} %`) +
            ` (GPU process ${share('GPU').toFixed(1)} %, browser ${share('browser').toFixed(1)} %)`);
console.log(`  audio queue              ${mean.toFixed(1)} ms on average, ` +
            `${Math.min(...queue).toFixed(1)} to ${Math.max(...queue).toFixed(1)} ms ` +
            `(${queue.length} readings over the next ${seconds} s, ${underruns} underruns in the run)`);
console.log(`  renderer CPU once ended  ${idleShare.toFixed(1)} % of one core`);
console.log('memory:');
console.log(`  before any run           ${showMemory(idle)}`);
console.log(`  while the loader runs    ${showMemory(running)}`);
console.log(`  after it has ended       ${showMemory(after)}`);

await browser.close();
await server.close();
