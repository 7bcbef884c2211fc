// What the console tells an operator about each miner and about the cloud link, in a real
// browser against the real agent, simulated miners and the fake cloud: a sleeping miner, one at
// half its rate and one with a dead board apart from the hashing ones; an L3+ and an L7 in their
// own units beside SHA-256 miners, with a total per algorithm; and a cloud that stops answering,
// in the header and when a workspace key is added.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startFakeCloud } from '../../tools/fakecloud/index.js';
import { startFarm } from '../../tools/farmsim/index.js';
import {
    freePort, missingPrerequisite, prepareDataDir, removeDir, request, skipUnlessPresent, startAgent, waitFor,
} from '../integration/support/agent.mjs';
import { byTest, launchBrowser, message, missingBrowser, openPage, screenshot } from './support/browser.mjs';

const TOKEN = '0d6a3c1f-8e2b-4b7d-9c5e-3f1a2b4c6d8e';
const SECOND_TOKEN = '7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d';
const PASSWORD = 'qvjx';
// Short, but longer than half the publication routine's 5-second retry sleep: with the cloud away
// each retry still collects once, and the miners stay online.
const PERIOD_MS = 2500;
const MINERS = [
    { address: '127.0.91.1', model: 'Antminer S19j Pro', code: 'antminer_s19j_pro' },
    { address: '127.0.91.2', model: 'Antminer S19j Pro', code: 'antminer_s19j_pro', patch: { mining: false } },
    { address: '127.0.91.3', model: 'Antminer S9', code: 'antminer_s9', patch: { hashFactor: 0.5 } },
    { address: '127.0.91.4', model: 'Antminer S19k Pro', code: 'antminer_s19k_pro', patch: { deadBoards: [2] } },
    { address: '127.0.91.5', model: 'Antminer L3+', code: 'antminer_l3_plus' },
    { address: '127.0.91.6', model: 'Antminer L7', code: 'antminer_l7' },
];

describe('miner states, units and the cloud link in the console', { skip: skipUnlessPresent(missingPrerequisite(), missingBrowser()) }, () => {
    let cloud, farm, dir, agent, browser, page, port;

    before(async () => {
        cloud = await startFakeCloud({ port: 0, tokens: { [TOKEN]: 'North Farm', [SECOND_TOKEN]: 'South Hall' } });
        farm = await startFarm({
            count: 0, base: '127.0.91.1', controlPort: null,
            miners: MINERS.map(({ address, model }) => ({ address, model, password: PASSWORD })),
        });
        port = await freePort();
        dir = prepareDataDir({ config: { port, wsWriteTimeout: PERIOD_MS } });
        agent = await startAgent(dir, { args: ['--cloud-url', cloud.restUrl, '--realtime-url', cloud.realtimeUrl] });
        assert.equal((await request(port, 'POST', '/api/v1/devices/authorization', { body: { token: TOKEN } })).status, 200);
        const devices = MINERS.map(({ address, code }) => ({ ip: address, login: 'root', password: PASSWORD, type_code: code, token: TOKEN }));
        assert.equal((await request(port, 'POST', '/api/v1/devices/append', { body: { devices } })).status, 200);
        for (const { address, patch } of MINERS) if (patch) await farm.patch(address, patch);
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

    const rowOf = (address) => byTest(page, 'miners-table').locator('tbody tr', { hasText: address });
    const cell = async (address, name) => (await rowOf(address).locator(`[data-test="${name}"]`).innerText()).trim();

    test('sleeping, half rate and a dead board are told from hashing, in the filters too', async () => {
        await page.goto('/miners');
        await byTest(page, 'miners-table').waitFor();
        const want = ['Hashing', 'Sleeping', 'Degraded', 'Degraded', 'Hashing', 'Hashing'];
        await waitFor(async () => {
            const shown = await Promise.all(MINERS.map(({ address }) => cell(address, 'miner-status')));
            return shown.every((text, i) => text === want[i]);
        }, { timeoutMs: 20000, what: `states ${want.join(', ')}` });
        assert.equal(await cell('127.0.91.4', 'miner-seen'), '2 of 3 boards hashing');
        for (const [filter, count] of [['hashing', '3'], ['sleeping', '1'], ['degraded', '2'], ['offline', '0']]) {
            assert.equal((await byTest(page, `miners-count-${filter}`).innerText()).trim(), count, filter);
        }
        await byTest(page, 'miners-filter-degraded').click();
        await waitFor(async () => (await byTest(page, 'miners-table').locator('tbody tr').count()) === 2, { what: 'two degraded rows' });
        await screenshot(page, 'miners-states');
        await byTest(page, 'miners-filter-all').click();
    });

    test('each miner shows its rate in its own unit, and every algorithm its own total', async () => {
        const rate = (address) => cell(address, 'miner-rate');
        assert.match(await rate('127.0.91.1'), /^1\d\d TH\/s$/);
        assert.match(await rate('127.0.91.5'), /^[45]\d\d MH\/s$/);
        assert.match(await rate('127.0.91.6'), /^9\.\d\d GH\/s$/);
        assert.equal(await rate('127.0.91.2'), '0 TH/s');
        const total = async (algorithm) => {
            const card = byTest(page, `total-${algorithm}`);
            const text = async (name) => (await card.locator(`[data-test="${name}"]`).innerText()).trim();
            return [await text('total-name'), await text('total-rate'), await text('total-miners')];
        };
        const [sha256Name, sha256Rate, sha256Miners] = await total('sha256');
        assert.deepEqual([sha256Name, sha256Miners], ['SHA-256', '4']);
        assert.match(sha256Rate, /^\d+ TH\/s$/);
        const [scryptName, scryptRate, scryptMiners] = await total('scrypt');
        assert.deepEqual([scryptName, scryptMiners], ['Scrypt', '2']);
        assert.match(scryptRate, /^(9|10)\.\d\d GH\/s$/);
    });

    test('the header shows the cloud link, and a cloud that stops answering', async () => {
        const link = byTest(page, 'cloud-link');
        await waitFor(async () => (await link.getAttribute('data-state')) === 'connected', { what: 'connected' });
        assert.equal((await link.innerText()).trim(), 'Cloud connected');

        // Nothing answers: REST requests and real-time commands go unanswered, and a new
        // real-time connection is refused at its handshake.
        cloud.addFault({ target: 'rest', match: { endpoint: '*' }, action: { drop: true }, always: true });
        cloud.addFault({ target: 'realtime', match: { command: 'upgrade' }, action: { status: 503, body: 'down' }, always: true });
        cloud.addFault({ target: 'realtime', match: { command: '*' }, action: { drop: true }, always: true });
        cloud.disconnect({}, { code: 3000, reason: 'gone', reconnect: true });
        await waitFor(async () => (await link.getAttribute('data-state')) === 'reconnecting', {
            timeoutMs: 30000, what: 'the link down in the header',
        });
        assert.match((await link.innerText()).trim(), /^Cloud unreachable since \d\d:\d\d/);
        assert.notEqual((await byTest(page, 'cloud-link-error').innerText()).trim(), '');
        await screenshot(page, 'cloud-unreachable');
    });

    test('adding a key while the cloud cannot be reached says so, not that the key is wrong', async () => {
        await byTest(page, 'nav-settings').click();
        await byTest(page, 'tokens-add').click();
        const dialog = byTest(page, 'auth-dialog');
        await dialog.locator('[data-test="auth-token"]').fill(SECOND_TOKEN);
        await dialog.locator('[data-test="auth-next"]').click();
        const shown = await message(page, 'The cloud service cannot be reached');
        assert.match(shown, /^The cloud service cannot be reached: /);
        assert.doesNotMatch(shown, /Invalid API key/);
        assert.deepEqual(page.pageErrors, []);
    });
});
