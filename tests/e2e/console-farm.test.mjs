// The console as an operator of a large farm meets it, in a real browser against the real agent,
// simulated miners and the fake cloud: the panel links the agent was started with, sign-in
// errors that do not outlive a success, a /24 scan with a slow miner that shows its progress and
// can be cancelled, miners that go silent and come back, 2,000 miners in the list, and every
// page at a phone's width.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { startFakeCloud } from '../../tools/fakecloud/index.js';
import { startFarm } from '../../tools/farmsim/index.js';
import {
    freePort, missingPrerequisite, prepareDataDir, query, removeDir, request, skipUnlessPresent, startAgent, waitFor,
} from '../integration/support/agent.mjs';
import { byTest, launchBrowser, message, missingBrowser, openPage, screenshot, tableRows } from './support/browser.mjs';

const TOKEN = '5c0e7d2a-41b9-4f3e-9a6d-2b8c1e0f7a93';
const REJECTED = '9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a';
const PANEL = 'https://panel.north-farm.test/workspace';
const FARM_PASSWORD = 'qvjx';
const PERIOD_MS = 5000;
const FAST = ['127.0.90.4', '127.0.90.9', '127.0.90.30'];
const SLOW = '127.0.90.77';
const PHONE = { width: 390, height: 844 };

describe('a farm in the web console', { skip: skipUnlessPresent(missingPrerequisite(), missingBrowser()) }, () => {
    let cloud, farm, dir, agent, browser, page, port;

    before(async () => {
        cloud = await startFakeCloud({ port: 0, tokens: { [TOKEN]: 'North Farm' } });
        farm = await startFarm({
            count: 0, base: '127.0.90.1', controlPort: 0,
            miners: [
                ...FAST.map((address) => ({ address, model: 'Antminer S19j Pro', password: FARM_PASSWORD })),
                // Every reply of this one takes 6 seconds.
                { address: SLOW, model: 'Antminer S19j Pro', password: FARM_PASSWORD, fault: { kind: 'slow', delayMs: 6000 } },
            ],
        });
        port = await freePort();
        dir = prepareDataDir({ config: { port, wsWriteTimeout: PERIOD_MS } });
        agent = await startAgent(dir, {
            args: ['--cloud-url', cloud.restUrl, '--realtime-url', cloud.realtimeUrl, '--panel-url', PANEL],
        });
        browser = await launchBrowser();
        page = await openPage(browser, `http://127.0.0.1:${port}`);
    });
    after(async () => {
        await browser?.close();
        await agent?.stop();
        await farm?.close();
        await cloud?.close();
        if (dir) removeDir(dir);
    });

    test('the panel links are the address the agent was started with', async () => {
        await page.goto('/auth');
        const link = byTest(page, 'auth-panel-link');
        await waitFor(async () => (await link.getAttribute('href')) === PANEL, { timeoutMs: 10000, what: 'the panel link' });
    });

    test('a refused token, then a good one, leaves no error beside "Success"', async () => {
        await byTest(page, 'auth-token').fill(REJECTED);
        await byTest(page, 'auth-next').click();
        await message(page, 'Invalid API key');
        await byTest(page, 'auth-token').fill(TOKEN);
        await byTest(page, 'auth-next').click();
        await page.waitForURL('**/add');
        await message(page, 'Success');
        // Closed by the success (its fade takes a moment), long before its own 6 seconds.
        await waitFor(async () => (await page.locator('.el-message--error').count()) === 0, {
            timeoutMs: 1500, what: 'the refusal to close',
        });
        assert.equal(await byTest(page, 'header-logo').getAttribute('href'), PANEL);
        assert.equal(await page.locator('.app-footer a').getAttribute('href'), PANEL);
    });

    test('a /24 with a slow miner shows its progress and can be cancelled', async () => {
        await byTest(page, 'scan-type-CIDR').click();
        await byTest(page, 'scan-value').fill('127.0.90.0/24');
        await byTest(page, 'scan-submit').click();
        await byTest(page, 'scan-progress').waitFor();
        // The quick miners are listed while the slow one is still being asked.
        const found = byTest(page, 'scan-found');
        await waitFor(async () => /found so far: 3\b/.test(await found.innerText()), { timeoutMs: 30000, what: 'three miners found' });
        await screenshot(page, 'scan-progress');
        const cancelled = Date.now();
        await byTest(page, 'scan-cancel').click();
        const table = byTest(page, 'found-table');
        await table.waitFor({ timeout: 5000 });
        assert.ok(Date.now() - cancelled < 5000);
        await message(page, 'Scan cancelled');
        const rows = await tableRows(table);
        assert.deepEqual(rows.map((cells) => cells[3]).sort(), [...FAST].sort());
        // Each matched type reads as text; nothing here is uncertain.
        assert.equal(await table.locator('[data-test="found-type-text"]').count(), 3);
        assert.equal(await table.locator('[data-test="found-type"]').count(), 0);
    });

    test('a miner that goes silent shows "Offline" within two periods, and comes back', async () => {
        const devices = FAST.map((ip) => ({ ip, login: 'root', password: FARM_PASSWORD, type_code: 'antminer_s19j_pro', token: TOKEN }));
        const added = await request(port, 'POST', '/api/v1/devices/append', { body: { devices } });
        assert.equal(added.status, 200);
        assert.equal(query(dir, 'SELECT count(*) AS n FROM devices')[0].n, 3);

        await byTest(page, 'nav-miners').click();
        const table = byTest(page, 'miners-table');
        await table.waitFor();
        const statusOf = async (ip) => (await table.locator('tbody tr', { hasText: ip }).locator('[data-test="miner-status"]').innerText()).trim();
        await waitFor(async () => (await statusOf(FAST[1])) === 'Hashing', { timeoutMs: 20000, what: 'Hashing' });
        assert.equal((await byTest(page, 'miners-count-hashing').innerText()).trim(), '3');

        await farm.patch(FAST[1], { fault: 'refusing' });
        const silent = Date.now();
        // Two periods for the agent to notice, one for the page's own refresh.
        await waitFor(async () => (await statusOf(FAST[1])) === 'Offline', { timeoutMs: 3 * PERIOD_MS + 2000, what: 'Offline' });
        console.log(`# offline shown after ${Date.now() - silent} ms`);
        assert.equal((await byTest(page, 'miners-count-offline').innerText()).trim(), '1');
        await screenshot(page, 'miners-offline');

        await byTest(page, 'miners-filter-offline').click();
        assert.deepEqual((await tableRows(table)).map((cells) => cells[6]), [FAST[1]]);
        await byTest(page, 'miners-filter-all').click();

        await farm.patch(FAST[1], { fault: null });
        await waitFor(async () => (await statusOf(FAST[1])) === 'Hashing', { timeoutMs: 3 * PERIOD_MS + 2000, what: 'back to Hashing' });
    });

    test('every page fits a 390 px screen, with the menu folded', async () => {
        for (const name of ['add', 'miners', 'settings', 'log']) {
            await page.setViewportSize({ width: 1360, height: 860 });
            await page.goto(`/${name}`);
            await page.locator('.page-card').first().waitFor();
            await page.waitForLoadState('networkidle');
            await screenshot(page, `${name}-desktop`);

            await page.setViewportSize(PHONE);
            await page.waitForTimeout(300);
            const width = await page.evaluate(() => document.documentElement.scrollWidth);
            assert.ok(width <= PHONE.width, `/${name} is ${width} px wide at ${PHONE.width} px`);
            await screenshot(page, `${name}-390`);
        }
        // Settings and the log stay reachable through the folded menu.
        await byTest(page, 'nav-fold').click();
        await page.locator('.el-dropdown-menu [data-test="nav-settings"]').click();
        await page.waitForURL('**/settings');
        await page.goto('/miners');
        await byTest(page, 'miner-card').first().waitFor();
        assert.equal(await byTest(page, 'miner-card').count(), 3);
        await page.setViewportSize({ width: 1360, height: 860 });
        assert.deepEqual(page.pageErrors, []);
    });
});

describe('2,000 miners in the list', { skip: skipUnlessPresent(missingPrerequisite(), missingBrowser()) }, () => {
    const COUNT = 2000;
    let dir, agent, browser, page;

    before(async () => {
        const port = await freePort();
        // Stored miners at addresses where nothing answers: the agent manages them, all offline.
        // A long reconnection period keeps the agent from looking for them during the test.
        dir = prepareDataDir({ config: { port, retryConnectionTimeout: 1200000 }, tokens: { [TOKEN]: 'North Farm' } });
        const rows = [];
        for (let i = 0; i < COUNT; i++) {
            const ip = `127.1.${Math.floor(i / 250)}.${(i % 250) + 1}`;
            const mac = `02:00:00:00:${String((i >> 8).toString(16)).padStart(2, '0')}:${(i & 255).toString(16).padStart(2, '0')}`;
            rows.push(`(${i + 1}, '${ip}', 'root', 'root', 'jwt', 'antminer_s19j_pro', '${mac}', 1, '${TOKEN}')`);
        }
        execFileSync('sqlite3', [path.join(dir, 'devices.db')], {
            input: `INSERT INTO devices (id, ip, user, password, jwtoken, model, mac, correctpassword, tokenkey) VALUES ${rows.join(',')};`,
        });
        agent = await startAgent(dir, { env: { VETRA_TEST_ARP_TABLE: '/dev/null' } });
        browser = await launchBrowser();
        page = await openPage(browser, `http://127.0.0.1:${port}`);
    });
    after(async () => {
        await browser?.close();
        await agent?.stop();
        if (dir) removeDir(dir);
    });

    test('render, page, sort and scroll within a second', async () => {
        await page.goto('/miners');
        const total = byTest(page, 'miners-total');
        await waitFor(async () => (await total.count()) && (await total.innerText()).trim() === `${COUNT} miners`, {
            timeoutMs: 60000, what: `${COUNT} miners listed`,
        });
        // The stored list may be drawn before the live state arrives (judged by the password
        // flag until then); the live state has every miner offline.
        const offline = byTest(page, 'miners-count-offline');
        await waitFor(async () => (await offline.innerText()).trim() === String(COUNT), {
            timeoutMs: 30000, what: `${COUNT} miners offline`,
        });
        const table = byTest(page, 'miners-table');
        const firstAddresses = async () => (await tableRows(table)).slice(0, 3).map((cells) => cells[6]);
        // Addresses in numeric order: .2 before .10.
        assert.deepEqual(await firstAddresses(), ['127.1.0.1', '127.1.0.2', '127.1.0.3']);

        // The largest page; then pages of 200 rows in turn, each drawn (two frames) and scrolled
        // to its end, timed inside the page.
        await page.locator('.miners-page__pages .el-select').click();
        await page.locator('.el-select-dropdown__item', { hasText: '200' }).click();
        await waitFor(async () => (await table.locator('tbody tr').count()) === 200, { timeoutMs: 10000, what: '200 rows' });
        const timings = [];
        for (const number of ['10', '9', '8']) {
            timings.push(await page.evaluate(async (number) => {
                const started = performance.now();
                [...document.querySelectorAll('.miners-page__pages .el-pager li')].find((li) => li.innerText.trim() === number).click();
                const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
                await frames();
                window.scrollTo(0, document.documentElement.scrollHeight);
                await frames();
                return performance.now() - started;
            }, number));
        }
        assert.equal((await firstAddresses())[0], '127.1.5.151'); // page 8: rows 1,401 to 1,600
        timings.sort((a, b) => a - b);
        console.log(`# a 200-row page drawn and scrolled: ${timings.map(Math.round).join(', ')} ms`);
        assert.ok(timings[1] < 1000, `median ${Math.round(timings[1])} ms`);
        await screenshot(page, 'miners-2000');

        // Sorted by address from the other end (a new order starts on the first page).
        await byTest(page, 'sort-ip').click();
        assert.equal((await page.locator('.miners-page__pages .el-pager li.is-active').innerText()).trim(), '1');
        await waitFor(async () => (await firstAddresses())[0] === '127.1.7.250', { timeoutMs: 5000, what: 'descending order' });
        assert.deepEqual(page.pageErrors, []);
    });
});
