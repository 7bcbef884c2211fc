// A mixed farm added from the web console, in a real browser against the real agent, simulated
// miners and the fake cloud: a Whatsminer on API 2, one on API 3, a Braiins OS 25.07 miner on
// its REST API and a stock Antminer are found by one scan, the Whatsminers go in with their own
// password on their rows through the Add step, and each is then published with its boards, fans,
// pools and network, and answers a command from the cloud.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startFakeCloud } from '../../tools/fakecloud/index.js';
import { startFarm } from '../../tools/farmsim/index.js';
import {
    freePort, missingPrerequisite, prepareDataDir, query, removeDir, skipUnlessPresent, startAgent, waitFor,
} from '../integration/support/agent.mjs';
import { payloads, commandsReady, sendCommand } from '../integration/support/commands.mjs';
import { byTest, launchBrowser, missingBrowser, openPage, screenshot, tableRows } from './support/browser.mjs';

const TOKEN = '5c0e7d2a-41b9-4f3e-9a6d-2b8c1e0f7a93';
// The build's probe password: the Antminers keep it; the Whatsminers' admin password was changed
// (their writes need that) to one the Add step is given on their rows.
const FARM_PASSWORD = 'qvjx';
const WHATSMINER_PASSWORD = 'wm_hall2';
const API2 = '127.0.89.4';
const API3 = '127.0.89.5';
const REST = '127.0.89.6';
const STOCK = '127.0.89.7';
// How each simulated miner shows its fault light on.
const BLINKING = [{ color: 'red', period: 200, duration: 100, start: 0 }];
const LIGHT_ON = {
    [API2]: (miner) => assert.deepEqual(miner.led, BLINKING),
    [API3]: (miner) => assert.deepEqual(miner.led, BLINKING),
    [REST]: (miner) => assert.equal(miner.faultLight, true),
    [STOCK]: (miner) => assert.equal(miner.led, true),
};

describe('a mixed farm added from the web console', { skip: skipUnlessPresent(missingPrerequisite(), missingBrowser()) }, () => {
    let cloud, farm, dir, agent, browser, page;

    before(async () => {
        cloud = await startFakeCloud({ port: 0, tokens: { [TOKEN]: 'Mixed Farm' } });
        farm = await startFarm({
            count: 0,
            base: '127.0.89.1',
            controlPort: null,
            miners: [
                { address: API2, family: 'whatsminer', model: 'WhatsMiner M30S++', password: WHATSMINER_PASSWORD, writesEnabled: true },
                { address: API3, family: 'whatsminer', model: 'WhatsMiner M60S', password: WHATSMINER_PASSWORD, writesEnabled: true },
                { address: REST, family: 'braiins', model: 'Antminer S19 XP', password: FARM_PASSWORD },
                { address: STOCK, model: 'Antminer S19j Pro', password: FARM_PASSWORD },
            ],
        });
        const port = await freePort();
        dir = prepareDataDir({ config: { port, wsWriteTimeout: 5000, requestTimeout: 2000 }, tokens: { [TOKEN]: 'Mixed Farm' } });
        agent = await startAgent(dir, { args: ['--cloud-url', cloud.restUrl, '--realtime-url', cloud.realtimeUrl] });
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

    test('one scan finds every family, and the Add step adds the Whatsminers with their own password', async () => {
        await page.goto('/add');
        await byTest(page, 'scan-type-range').click();
        await byTest(page, 'scan-value').fill('127.0.89.1-127.0.89.10');
        await byTest(page, 'scan-submit').click();
        const found = byTest(page, 'found-table');
        await found.waitFor({ timeout: 60000 });
        const rows = await tableRows(found);
        assert.deepEqual(
            rows.map((cells) => [cells[3], cells[1].split('\n')[0]]).sort(),
            [
                [API2, 'WhatsMiner M30S++'],
                [API3, 'WhatsMiner M60S'],
                [REST, 'Antminer S19 XP'],
                [STOCK, 'Antminer S19j Pro'],
            ],
        );
        // Each found miner has its type from the cloud's catalogue: none waits for a choice.
        const titles = await found.locator('[data-test="found-type-title"]').allInnerTexts();
        assert.deepEqual(titles.sort(), ['Antminer S19 XP', 'Antminer S19j Pro', 'Whatsminer M30S++', 'Whatsminer M60S']);
        assert.equal(await found.locator('[data-test="found-type"]').count(), 0);
        await screenshot(page, 'mixed-scan-found');

        await byTest(page, 'found-select-all').click();
        for (const address of [API2, API3]) {
            const row = found.locator('tbody tr', { hasText: address });
            await row.locator('[data-test="found-credentials"]').click();
            await byTest(page, 'row-login').fill('root');
            await byTest(page, 'row-password').fill(WHATSMINER_PASSWORD);
            await byTest(page, 'row-save').click();
            assert.match(await row.locator('[data-test="found-credentials"]').innerText(), /Own: root/);
        }
        await byTest(page, 'append-login').fill('root');
        await byTest(page, 'append-password').fill(FARM_PASSWORD);
        await byTest(page, 'append-submit').click();
        const done = byTest(page, 'done-table');
        await done.waitFor({ timeout: 60000 });
        assert.deepEqual((await tableRows(done)).sort(), [[API2, 'OK'], [API3, 'OK'], [REST, 'OK'], [STOCK, 'OK']]);
        await screenshot(page, 'mixed-add-done');

        assert.deepEqual(query(dir, 'SELECT ip, model, password, correctpassword FROM devices ORDER BY ip'), [
            { ip: API2, model: 'whatsminer_m30s_pp', password: WHATSMINER_PASSWORD, correctpassword: 1 },
            { ip: API3, model: 'whatsminer_m60s', password: WHATSMINER_PASSWORD, correctpassword: 1 },
            { ip: REST, model: 'antminer_s19_xp', password: FARM_PASSWORD, correctpassword: 1 },
            { ip: STOCK, model: 'antminer_s19j_pro', password: FARM_PASSWORD, correctpassword: 1 },
        ]);
        assert.equal(cloud.miners().length, 4);
    });

    test('each added miner is published with boards, fans, pools and network, and takes a command', async () => {
        for (const address of [API2, API3, REST, STOCK]) {
            const [{ id }] = query(dir, `SELECT id FROM devices WHERE ip = '${address}'`);
            const device = { id };
            const miner = farm.get(address);
            await waitFor(() => payloads(cloud, device).length >= 2, { timeoutMs: 60000, what: `two publications of ${address}` });
            const { data } = payloads(cloud, device).at(-1);
            assert.equal(data.mac, miner.mac, address);
            assert.ok(data.chains.length > 0 && data.chains.every((chain) => chain.rate > 0), address);
            assert.ok(data.fans.length >= 2 && data.fans.every((speed) => speed > 0), address);
            assert.ok(data.pools.length > 0 && data.pools.every((pool) => pool.url), address);
            assert.equal(data.networkConfig.ipaddress, address);
            await commandsReady(cloud, agent, device);
            await sendCommand(cloud, device, 'led_on', {}, { check: () => LIGHT_ON[address](farm.get(address)) });
        }
    });
});
