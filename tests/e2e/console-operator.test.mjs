// A farm of sixty simulated miners run from the console, in a real browser against the real
// agent and fake cloud, at 1,440 px in English and at 390 px in Russian: the Add step selects
// every found miner across its pages and takes per-row credentials where a miner differs, the
// farm's totals link to the filtered list, an action runs on a selection across pages with a
// result per miner, and a miner's page shows its boards, pools and history and acts on it.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startFakeCloud } from '../../tools/fakecloud/index.js';
import { startFarm } from '../../tools/farmsim/index.js';
import {
    freePort, missingPrerequisite, prepareDataDir, query, removeDir, skipUnlessPresent, startAgent, waitFor,
} from '../integration/support/agent.mjs';
import { byTest, confirm, launchBrowser, missingBrowser, screenshot } from './support/browser.mjs';

const TOKEN = '5c0e7d2a-41b9-4f3e-9a6d-2b8c1e0f7a93';
const PASSWORD = 'qvjx';
const COUNT = 60;
const address = (i) => `127.0.95.${i + 1}`;
// Two miners of the mixed farm keep another password; one of them is given it on its row.
const OWN = { [address(41)]: 'north-7', [address(55)]: 'north-7' };

const VIEWS = [
    { name: 'en-1440', viewport: { width: 1440, height: 900 }, locale: 'en-US', texts: { added: /^59 added, 1 refused: /, hashing: 'Hashing', done: 'succeeded' } },
    { name: 'ru-390', viewport: { width: 390, height: 844 }, locale: 'ru-RU', texts: { added: /^Добавлено: 59, отклонено: 1 — /, hashing: 'Майнит', done: 'Успешно' } },
];

describe('an operator runs sixty miners from the console', { skip: skipUnlessPresent(missingPrerequisite(), missingBrowser()) }, () => {
    let cloud, farm, dir, agent, browser, port;
    const pages = {};

    before(async () => {
        cloud = await startFakeCloud({ port: 0, tokens: { [TOKEN]: 'North Farm' } });
        farm = await startFarm({
            count: 0, base: '127.0.95.1', controlPort: 0,
            miners: Array.from({ length: COUNT }, (_, i) => ({ address: address(i), model: 'Antminer S19j Pro', password: OWN[address(i)] ?? PASSWORD })),
        });
        port = await freePort();
        dir = prepareDataDir({ config: { port, wsWriteTimeout: 5000 }, tokens: { [TOKEN]: 'North Farm' } });
        // The history takes a point every second here, so the charts have a day's shape soon.
        agent = await startAgent(dir, {
            args: ['--cloud-url', cloud.restUrl, '--realtime-url', cloud.realtimeUrl],
            env: { VETRA_TEST_HISTORY_STEP_MS: '1000' },
        });
        browser = await launchBrowser();
        for (const view of VIEWS) {
            const context = await browser.newContext({ baseURL: `http://127.0.0.1:${port}`, viewport: view.viewport, locale: view.locale });
            const page = await context.newPage();
            page.setDefaultTimeout(30000);
            page.pageErrors = [];
            page.on('pageerror', (error) => page.pageErrors.push(error.message));
            pages[view.name] = page;
        }
    });
    after(async () => {
        await browser?.close();
        await agent?.stop();
        await farm?.close();
        await cloud?.close();
        if (dir) removeDir(dir);
    });

    test('the Add step adds every found miner across its pages, one with its own credentials', async () => {
        const page = pages['en-1440'];
        await page.goto('/add');
        await byTest(page, 'scan-type-CIDR').click();
        await byTest(page, 'scan-value').fill('127.0.95.0/26');
        await byTest(page, 'scan-submit').click();
        const found = byTest(page, 'found-table');
        await found.waitFor({ timeout: 60000 });
        // Sixty found, fifty to a page: the whole list is selected, not the page.
        await byTest(page, 'found-select-all').click();
        assert.match(await byTest(page, 'found-selected').innerText(), /60 selected/);
        // The miner with its own password is on one of the two pages (found in the order identified).
        const row = found.locator('tbody tr', { hasText: address(41) });
        if (!(await row.count())) await byTest(page, 'found-pages').locator('.number', { hasText: '2' }).click();
        await row.locator('[data-test="found-credentials"]').click();
        await byTest(page, 'row-login').fill('root');
        await byTest(page, 'row-password').fill(OWN[address(41)]);
        await byTest(page, 'row-save').click();
        assert.match(await row.locator('[data-test="found-credentials"]').innerText(), /Own: root/);
        await byTest(page, 'append-login').fill('root');
        await byTest(page, 'append-password').fill(PASSWORD);
        await byTest(page, 'append-submit').click();
        const summary = byTest(page, 'done-summary');
        await summary.waitFor({ timeout: 120000 });
        // The other miner with its own password was left on the common ones.
        assert.match(await summary.innerText(), /^59 added, 1 refused: /);
        await screenshot(page, 'operator-add-done-1440');
        assert.equal(query(dir, 'SELECT count(*) AS n FROM devices')[0].n, 59);
        assert.equal(query(dir, `SELECT password FROM devices WHERE ip = '${address(41)}'`)[0].password, OWN[address(41)]);
        assert.equal(query(dir, `SELECT count(*) AS n FROM devices WHERE ip = '${address(55)}'`)[0].n, 0);
    });

    test('the Add step at 390 px in Russian: the refused miner with its own credentials', async () => {
        const page = pages['ru-390'];
        await page.goto('/add');
        await byTest(page, 'scan-type-ip').click();
        await byTest(page, 'scan-value').fill(address(55));
        await byTest(page, 'scan-submit').click();
        const found = byTest(page, 'found-table');
        await found.waitFor({ timeout: 60000 });
        await byTest(page, 'found-select-all').click();
        await found.locator('[data-test="found-credentials"]').click();
        await byTest(page, 'row-login').fill('root');
        await byTest(page, 'row-password').fill(OWN[address(55)]);
        await byTest(page, 'row-save').click();
        await byTest(page, 'append-login').fill('root');
        await byTest(page, 'append-password').fill('not-this-one');
        await byTest(page, 'append-submit').click();
        const summary = byTest(page, 'done-summary');
        await summary.waitFor({ timeout: 60000 });
        assert.equal((await summary.innerText()).trim(), 'Добавлено: 1');
        assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= 390);
        await screenshot(page, 'operator-add-done-390');
        assert.equal(query(dir, 'SELECT count(*) AS n FROM devices')[0].n, COUNT);
    });

    for (const view of VIEWS) {
        test(`the farm's totals link to the filtered list (${view.name})`, async () => {
            const page = pages[view.name];
            await page.goto('/miners');
            const totals = byTest(page, 'farm-totals');
            await totals.waitFor();
            const hashing = byTest(page, 'totals-state-hashing');
            await waitFor(async () => (await hashing.innerText()).trim().endsWith(String(COUNT)), {
                timeoutMs: 40000, what: `${COUNT} miners hashing in the totals`,
            });
            assert.match(await byTest(page, 'total-rate').first().innerText(), /^[\d.]+ [TP]H\/s$/);
            assert.match(await byTest(page, 'total-efficiency').first().innerText(), /J\/TH$/);
            assert.match(await byTest(page, 'totals-models').innerText(), new RegExp(`${COUNT}`));
            await hashing.click();
            await page.waitForURL('**/miners?state=hashing');
            assert.match(await byTest(page, 'miners-filter').locator('.is-active').innerText(), new RegExp(view.texts.hashing));
            // The farm's last day is drawn once the history has a few points.
            await byTest(page, 'farm-chart').waitFor({ timeout: 30000 });
            await screenshot(page, `operator-totals-${view.name}`);
            if (view.viewport.width <= 390) {
                assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= 390);
            }
        });
    }

    test('an action on every matching miner across pages answers each miner (en-1440)', async () => {
        const page = pages['en-1440'];
        await page.goto('/miners');
        const table = byTest(page, 'miners-table');
        await table.waitFor();
        await byTest(page, 'miners-pages').locator('.el-select').click();
        await page.locator('.el-select-dropdown__item', { hasText: '25/page' }).click();
        await table.locator('thead .el-checkbox').click();
        await byTest(page, 'miners-select-all').click();
        assert.match(await byTest(page, 'miners-selected').innerText(), new RegExp(`${COUNT} selected`));
        await byTest(page, 'miners-actions').click();
        await byTest(page, 'bulk-led_on').click();
        await confirm(page);
        const summary = byTest(page, 'bulk-summary');
        await summary.waitFor({ timeout: 60000 });
        assert.equal((await summary.innerText()).trim(), `${COUNT} succeeded, 0 failed`);
        await screenshot(page, 'operator-bulk-1440', { toasts: true });
        assert.ok(farm.list().every((miner) => farm.get(miner.address).led), 'every LED is on');
        await byTest(page, 'bulk-close').click();
    });

    test('an action on a selection across pages at 390 px in Russian', async () => {
        const page = pages['ru-390'];
        await page.goto('/miners');
        await byTest(page, 'miner-card').first().waitFor();
        await byTest(page, 'cards-page-size').click();
        await page.locator('.el-select-dropdown__item', { hasText: '25' }).first().click();
        await byTest(page, 'cards-select-page').click();
        await byTest(page, 'miners-select-all').click();
        assert.match(await byTest(page, 'miners-selected').innerText(), new RegExp(`${COUNT}`));
        await byTest(page, 'miners-actions').click();
        await page.locator('.el-dropdown-menu [data-test="bulk-led_off"]').click();
        await confirm(page);
        const summary = byTest(page, 'bulk-summary');
        await summary.waitFor({ timeout: 60000 });
        assert.match(await summary.innerText(), new RegExp(`${view(1).texts.done}: ${COUNT}`));
        assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= 390);
        await screenshot(page, 'operator-bulk-390', { toasts: true });
        assert.ok(farm.list().every((miner) => !farm.get(miner.address).led), 'every LED is off');
        await byTest(page, 'bulk-close').click();
        // Sorting on a phone: by number, then the other way round.
        await byTest(page, 'cards-sort').click();
        await page.locator('.el-select-dropdown__item', { hasText: 'Номер' }).click();
        await byTest(page, 'cards-order').click();
        const first = await byTest(page, 'miner-link').first().innerText();
        const ids = query(dir, 'SELECT max(id) AS id FROM devices')[0].id;
        assert.equal(first, `#${ids}`);
    });

    for (const view of VIEWS) {
        test(`a miner's page shows its boards, pools and history and acts on it (${view.name})`, async () => {
            const page = pages[view.name];
            const id = query(dir, `SELECT id FROM devices WHERE ip = '${address(3)}'`)[0].id;
            await page.goto('/miners');
            await byTest(page, 'miner-link').first().waitFor();
            await page.goto(`/miners/${id}`);
            const boards = byTest(page, 'miner-boards');
            await boards.waitFor();
            await waitFor(async () => (await boards.locator('tbody tr').count()) >= 3, { timeoutMs: 20000, what: 'three boards' });
            assert.match(await byTest(page, 'miner-pools').innerText(), /stratum\+tcp:\/\//);
            assert.match(await byTest(page, 'miner-identity').innerText(), new RegExp(address(3).replaceAll('.', '\\.')));
            await byTest(page, 'miner-history').locator('[data-test="history-chart"]').first().waitFor({ timeout: 30000 });
            await byTest(page, 'action-led_on').click();
            await confirm(page);
            await waitFor(() => farm.get(address(3)).led, { timeoutMs: 20000, what: 'the LED on' });
            await page.locator('.el-message--success').last().waitFor();
            if (view.viewport.width <= 390) {
                assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= 390);
            }
            await screenshot(page, `operator-miner-${view.name}`);
            assert.deepEqual(page.pageErrors, []);
        });
    }
});

const view = (index) => VIEWS[index];
