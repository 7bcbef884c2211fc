// How the console holds up at 1,000 miners in Chromium: the miner list with the farm's totals
// until it is interactive, a miner's page, the draw of a 24-hour chart, and the long tasks while
// the list refreshes every 5 seconds.
//
//   node bench/console/run.mjs [--miners 1000] [--runs 5]
//
// The console's built files (web/spa/dist; scripts/bench builds them) are served by the
// console's stand-in of the local API (web/spa/tests/support/fakeAgent.js) filled with N miners
// with full readings, totals per algorithm and a day of history, so what is measured is the
// console's own work. Prints medians over the runs; exits 1 when a target is missed.
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const dist = path.join(root, 'web/spa/dist');
const { FakeAgent } = await import(path.join(root, 'web/spa/tests/support/fakeAgent.js'));
const { chromium } = await import(path.join(root, 'tests/e2e/node_modules/playwright-core/index.mjs'));

const arg = (name, fallback) => {
    const at = process.argv.indexOf(name);
    return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const MINERS = arg('--miners', 1000);
const RUNS = arg('--runs', 5);
const TARGETS = { listInteractiveMs: 1000, minerPageMs: 500, chartDrawMs: 100, longTaskMs: 50 };

const chromiumPath = process.env.VETRA_CHROMIUM ?? '/usr/bin/chromium';
if (!existsSync(chromiumPath)) {
    console.error(`no chromium at ${chromiumPath} (VETRA_WITH_BROWSER=1 scripts/bootstrap installs it)`);
    process.exit(1);
}
if (!existsSync(path.join(dist, 'index.html'))) {
    console.error(`no built console in ${dist}: run npm run build in web/spa (scripts/bench does)`);
    process.exit(1);
}

const agent = new FakeAgent({ staticDir: dist });
agent.tokens = [{ id: 1, key: '3f2b8c1e-9d4a-4b7e-8a21-5c6d7e8f9a0b', name: 'North hall' }];
agent.types = [
    { id: 11, title: 'Antminer S19j Pro', code: 'antminer_s19j_pro' },
    { id: 13, title: 'Antminer L7', code: 'antminer_l7' },
    { id: 15, title: 'Antminer S21', code: 'antminer_s21' },
];
const models = ['antminer_s19j_pro', 'antminer_s19j_pro', 'antminer_s21', 'antminer_l7'];
agent.devices = Array.from({ length: MINERS }, (_, i) => ({
    id: 1000 + i,
    ip: `10.20.${Math.floor(i / 250)}.${(i % 250) + 1}`,
    model: models[i % models.length],
    mac: `c8:11:16:${(i >> 8).toString(16).padStart(2, '0')}:${(i & 255).toString(16).padStart(2, '0')}:01`,
    correct_password: i % 37 !== 5,
    token: agent.tokens[0].key,
}));
await agent.start(0);

const browser = await chromium.launch({ executablePath: chromiumPath, args: ['--headless', '--no-sandbox', '--disable-gpu'] });
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const samples = { listInteractiveMs: [], minerPageMs: [], chartDrawMs: [], minerChartDrawMs: [], longestTaskMs: [], longTasks: [], liveStateKB: [] };

for (let run = 0; run < RUNS; run++) {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'en-US' });
    await context.addInitScript(() => {
        window.__longTasks = [];
        new PerformanceObserver((list) => {
            for (const entry of list.getEntries()) window.__longTasks.push({ start: entry.startTime, duration: entry.duration });
        }).observe({ type: 'longtask', buffered: true });
    });
    const page = await context.newPage();
    let liveBytes = 0;
    page.on('response', async (response) => {
        if (response.url().includes('/api/v1/devices/state')) liveBytes = (await response.body()).length;
    });
    await page.goto(`${agent.base}/miners`);
    await page.locator('[data-test="miners-table"] tbody tr').nth(49).waitFor();
    // Interactive: the list's data is shown and the main thread has come back to the page.
    const listReady = await page.evaluate(
        () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0))),
    );
    samples.listInteractiveMs.push(listReady);
    await page.locator('[data-test="farm-chart"] [data-test="history-chart"]').waitFor();
    samples.chartDrawMs.push(Number(await page.locator('[data-test="farm-chart"] [data-test="history-chart"]').getAttribute('data-draw-ms')));
    // Three refreshes of the list; then the longest task from the page's start on.
    await page.waitForTimeout(16000);
    const tasks = await page.evaluate(() => window.__longTasks);
    samples.longestTaskMs.push(Math.max(0, ...tasks.map((task) => task.duration)));
    samples.longTasks.push(tasks.filter((task) => task.start > listReady).length);
    samples.liveStateKB.push(liveBytes / 1024);

    const clicked = await page.evaluate(() => performance.now());
    await page.locator('[data-test="miner-link"]').first().click();
    await page.locator('[data-test="miner-boards"] tbody tr').first().waitFor();
    await page.locator('[data-test="miner-history"] [data-test="history-chart"]').first().waitFor();
    const minerReady = await page.evaluate(() => performance.getEntriesByName('miner-page-ready').at(-1)?.startTime ?? performance.now());
    samples.minerPageMs.push(minerReady - clicked);
    samples.minerChartDrawMs.push(Number(await page.locator('[data-test="miner-history"] [data-test="history-chart"]').first().getAttribute('data-draw-ms')));
    await context.close();
}
await browser.close();
await agent.stop();

const result = Object.fromEntries(Object.entries(samples).map(([name, values]) => [name, median(values)]));
console.log(`console at ${MINERS} miners, median of ${RUNS} runs in Chromium (1,440 x 900):`);
console.log(`  miner list with totals interactive: ${result.listInteractiveMs.toFixed(0)} ms after navigation (target ${TARGETS.listInteractiveMs} ms)`);
console.log(`  a miner's page from a click:        ${result.minerPageMs.toFixed(0)} ms (target ${TARGETS.minerPageMs} ms)`);
console.log(`  24 h farm chart drawn:              ${result.chartDrawMs.toFixed(1)} ms; a miner's chart ${result.minerChartDrawMs.toFixed(1)} ms (target ${TARGETS.chartDrawMs} ms)`);
console.log(`  longest task, load and 3 refreshes: ${result.longestTaskMs.toFixed(0)} ms; long tasks after the list was shown: ${result.longTasks} (target: none over ${TARGETS.longTaskMs} ms)`);
console.log(`  live state as sent (uncompressed by the stand-in): ${result.liveStateKB.toFixed(0)} KB`);
const missed = [
    result.listInteractiveMs > TARGETS.listInteractiveMs && 'list',
    result.minerPageMs > TARGETS.minerPageMs && 'miner page',
    Math.max(result.chartDrawMs, result.minerChartDrawMs) > TARGETS.chartDrawMs && 'chart',
].filter(Boolean);
if (missed.length) {
    console.log(`FAIL: ${missed.join(', ')}`);
    process.exit(1);
}
