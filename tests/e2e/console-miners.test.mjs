// A farm operator's first session in the web console, in a real browser against the real agent,
// simulated miners and the fake cloud: from "/auth" with no token, through a scan and the adding
// of miners (one with a wrong password), to the managed list, a credentials change, removal and
// a second workspace.
// The steps build on each other, as the operator's would.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';

import { startFakeCloud } from '../../tools/fakecloud/index.js';
import { startFarm } from '../../tools/farmsim/index.js';
import {
    freePort, missingPrerequisite, prepareDataDir, query, removeDir, skipUnlessPresent, startAgent, waitFor,
} from '../integration/support/agent.mjs';
import { byTest, confirm, launchBrowser, message, missingBrowser, openPage, screenshot, tableRows } from './support/browser.mjs';

const TOKEN = '5c0e7d2a-41b9-4f3e-9a6d-2b8c1e0f7a93';
const SECOND_TOKEN = 'b71f3c09-6d2e-4a85-b0c4-7e9d1a2f3b68';
// The build's probe password: with it a scan also reads a miner's MAC address.
const FARM_PASSWORD = 'qvjx';
const OWN_PASSWORD = 'hall-b-7';
const RANGE = '127.0.88.1-127.0.88.20';
// An open miner port with nothing behind it: found by the scan, but not identified.
const NOT_A_MINER = '127.0.88.15';

describe('miners in the web console', { skip: skipUnlessPresent(missingPrerequisite(), missingBrowser()) }, () => {
    let cloud, farm, notAMiner, dir, agent, browser, page;
    const requested = [];

    before(async () => {
        cloud = await startFakeCloud({ port: 0, tokens: { [TOKEN]: 'North Farm', [SECOND_TOKEN]: 'South Hall' } });
        farm = await startFarm({
            count: 0,
            base: '127.0.88.1',
            miners: [
                { address: '127.0.88.4', model: 'Antminer S19j Pro', password: FARM_PASSWORD },
                { address: '127.0.88.7', model: 'Antminer L3+', password: FARM_PASSWORD },
                { address: '127.0.88.12', model: 'Antminer S9j', password: OWN_PASSWORD },
            ],
        });
        notAMiner = net.createServer((socket) => socket.destroy());
        await new Promise((resolve) => notAMiner.listen(4028, NOT_A_MINER, resolve));
        const port = await freePort();
        dir = prepareDataDir({ config: { port } });
        agent = await startAgent(dir, { args: ['--cloud-url', cloud.restUrl, '--realtime-url', cloud.realtimeUrl] });
        browser = await launchBrowser();
        page = await openPage(browser, `http://127.0.0.1:${port}`);
        page.on('request', (request) => requested.push(new URL(request.url()).pathname));
    });
    after(async () => {
        await browser?.close();
        await agent?.stop();
        await farm?.close();
        notAMiner?.close();
        await cloud?.close();
        if (dir) removeDir(dir);
    });

    test('without a token every page leads to /auth', async () => {
        await page.goto('/miners');
        await page.waitForURL('**/auth');
        await byTest(page, 'auth-token').waitFor();
        await screenshot(page, 'auth');
    });

    test('the authorisation form checks the token before sending it', async () => {
        const next = byTest(page, 'auth-next');
        const error = page.locator('.el-form-item__error');
        for (const [token, text] of [
            ['', 'Value is required'],
            [TOKEN.toUpperCase(), 'Invalid workspace key'],
            ['5c0e7d2a-41b9-6f3e-9a6d-2b8c1e0f7a93', 'Invalid workspace key'],
        ]) {
            await byTest(page, 'auth-token').fill(token);
            await next.click();
            await assertText(error, text);
        }
        assert.ok(!requested.includes('/api/v1/devices/authorization'), 'a refused token was sent');
        assert.deepEqual(query(dir, 'SELECT key FROM tokens'), []);
    });

    test('an accepted token leads to the scan', async () => {
        await byTest(page, 'auth-token').fill(TOKEN);
        await byTest(page, 'auth-next').click();
        await page.waitForURL('**/add');
        assert.equal(await message(page, 'Success'), 'Success');
        assert.deepEqual(query(dir, 'SELECT key, name FROM tokens'), [{ key: TOKEN, name: 'North Farm' }]);
    });

    test('scanning a range lists the miners found', async () => {
        await byTest(page, 'scan-type-range').click();
        const value = byTest(page, 'scan-value');
        await value.fill('127.0.88.1-127.0.88');
        await assertText(page.locator('.el-form-item__error'), 'IP address is not correct');
        assert.ok(await byTest(page, 'scan-submit').isDisabled());
        await value.fill(RANGE);
        assert.ok(await byTest(page, 'scan-submit').isEnabled());
        await screenshot(page, 'scan');

        await byTest(page, 'scan-submit').click();
        const found = byTest(page, 'found-table');
        await found.waitFor();
        const rows = await tableRows(found);
        // An unidentified miner says why under its model.
        assert.match(rows[3][1], /^undefined\nunknown type device ip:127\.0\.88\.15$/);
        assert.deepEqual(
            rows.map((cells) => [cells[1].split('\n')[0], cells[3]]),
            [
                ['Antminer S19j Pro', '127.0.88.4'],
                ['Antminer L3+', '127.0.88.7'],
                ['Antminer S9j', '127.0.88.12'],
                ['undefined', NOT_A_MINER],
            ],
        );
        // The matched types read as text; only the unidentified address waits for a choice.
        const titles = await found.locator('[data-test="found-type-title"]').allInnerTexts();
        assert.deepEqual(titles, ['Antminer S19j Pro', 'Antminer L3+', 'Antminer S9']);
        const choices = await found.locator('[data-test="found-type"]').allInnerTexts();
        assert.deepEqual(choices.map((text) => text.trim()), ['Select']);
    });

    test('adding miners reports the one with a wrong password, and Back retries it', async () => {
        const found = byTest(page, 'found-table');
        const rowOf = (ip) => found.locator('tbody tr', { hasText: ip });
        await byTest(page, 'append-login').fill('root');
        await byTest(page, 'append-password').fill(FARM_PASSWORD);

        // A chosen row without a miner type is highlighted and holds the registration back.
        await found.locator('thead .el-checkbox').click();
        await byTest(page, 'append-submit').click();
        await message(page, 'Choose the type of every highlighted miner');
        assert.match(await rowOf(NOT_A_MINER).getAttribute('class'), /untyped/);
        await screenshot(page, 'scan-found');
        await rowOf(NOT_A_MINER).locator('.el-checkbox').click();

        await byTest(page, 'append-submit').click();
        const done = byTest(page, 'done-table');
        await done.waitFor({ timeout: 60000 });
        assert.deepEqual(await tableRows(done), [
            ['127.0.88.4', 'OK'],
            ['127.0.88.7', 'OK'],
            ['127.0.88.12', 'ERROR: invalid credentials'],
        ]);
        await screenshot(page, 'add-done');

        // Back offers what was not added; the S9j goes in with its own password.
        await byTest(page, 'done-back').click();
        assert.deepEqual((await tableRows(found)).map((cells) => cells[3]), ['127.0.88.12', NOT_A_MINER]);
        await byTest(page, 'append-password').fill(OWN_PASSWORD);
        await rowOf('127.0.88.12').locator('.el-checkbox').click();
        await byTest(page, 'append-submit').click();
        await done.waitFor({ timeout: 60000 });
        assert.deepEqual(await tableRows(done), [['127.0.88.12', 'OK']]);
        assert.equal(await byTest(page, 'done-back').count(), 0);

        const stored = query(dir, 'SELECT ip, model, password, tokenkey FROM devices ORDER BY ip');
        assert.deepEqual(stored, [
            { ip: '127.0.88.12', model: 'antminer_s9', password: OWN_PASSWORD, tokenkey: TOKEN },
            { ip: '127.0.88.4', model: 'antminer_s19j_pro', password: FARM_PASSWORD, tokenkey: TOKEN },
            { ip: '127.0.88.7', model: 'antminer_l3_plus', password: FARM_PASSWORD, tokenkey: TOKEN },
        ]);
        assert.equal(cloud.miners().length, 3);
    });

    test('the scan page remembers "Range" and the last value', async () => {
        await page.reload();
        await byTest(page, 'scan-value').waitFor();
        assert.match(await byTest(page, 'scan-type-range').getAttribute('class'), /is-active/);
        assert.equal(await byTest(page, 'scan-value').inputValue(), RANGE);
    });

    test('the managed miners are listed and searched', async () => {
        await byTest(page, 'nav-miners').click();
        await page.waitForURL('**/miners');
        const table = byTest(page, 'miners-table');
        await table.waitFor();
        const rows = await tableRows(table);
        assert.equal(rows.length, 3);
        // The status, with when the miner last answered below it.
        assert.deepEqual(rows.map((cells) => cells[3].split('\n')[0]).sort(), ['Hashing', 'Hashing', 'Hashing']);
        // The stored type code under the title the cloud's catalogue gives it.
        const l3 = rows.find((cells) => cells[6] === '127.0.88.7');
        assert.deepEqual(l3[2].split('\n').map((line) => line.trim()), ['Antminer L3+', 'antminer_l3_plus']);
        await screenshot(page, 'miners');

        const search = byTest(page, 'miners-search');
        for (const [text, addresses] of [
            ['L3_PLUS', ['127.0.88.7']],
            ['l3+', ['127.0.88.7']],
            ['127.0.88.1', ['127.0.88.12']],
            ['S9', ['127.0.88.12']],
            ['antminer_s', ['127.0.88.4', '127.0.88.12']],
            ['no such miner', []],
        ]) {
            await search.fill(text);
            const shown = (await tableRows(table)).filter((cells) => cells.length > 1).map((cells) => cells[6]);
            assert.deepEqual(shown.sort(), addresses.sort(), `search "${text}"`);
        }
        await search.fill('');
    });

    test('changing credentials is checked against the miner', async () => {
        // The operator changed the S19j Pro's password on the miner itself.
        await farm.patch('127.0.88.4', { password: 'spring-2027' });
        const table = byTest(page, 'miners-table');
        const row = table.locator('tbody tr', { hasText: '127.0.88.4' });
        await row.locator('[data-test="miner-edit"]').click();
        const dialog = byTest(page, 'credentials-dialog');
        await dialog.locator('.el-dialog__body').waitFor();
        assert.equal(await byTest(page, 'credentials-ip').innerText(), '127.0.88.4');

        await byTest(page, 'credentials-save').click();
        await assertText(dialog.locator('.el-form-item__error').first(), 'Login is required');

        await byTest(page, 'credentials-login').fill('root');
        await byTest(page, 'credentials-password').fill('winter-2026');
        await byTest(page, 'credentials-save').click();
        // Refused either way the miner can refuse: an answer the check cannot read (400) or a no.
        const refusal = page.locator('.el-message--error').last();
        await refusal.waitFor();
        assert.match(await refusal.innerText(), /^(Invalid credentials|The miner did not accept this login and password)$/);
        const passwordOf = () => query(dir, "SELECT password FROM devices WHERE ip = '127.0.88.4'")[0].password;
        assert.equal(passwordOf(), FARM_PASSWORD);

        await byTest(page, 'credentials-password').fill('spring-2027');
        await byTest(page, 'credentials-save').click();
        await message(page, 'Success');
        await dialog.locator('.el-dialog__body').waitFor({ state: 'hidden' });
        assert.equal(passwordOf(), 'spring-2027');
    });

    test('one miner is deleted, then the rest with "Delete all"', async () => {
        const table = byTest(page, 'miners-table');
        await table.locator('tbody tr', { hasText: '127.0.88.7' }).locator('[data-test="miner-delete"]').click();
        await confirm(page);
        await message(page, 'Success, miner deleted.');
        assert.deepEqual((await tableRows(table)).map((cells) => cells[6]).sort(), ['127.0.88.12', '127.0.88.4']);

        assert.equal(await byTest(page, 'miners-delete-all').count(), 0);
        await table.locator('thead .el-checkbox').click();
        await byTest(page, 'miners-actions').click();
        await byTest(page, 'miners-delete-all').click();
        await confirm(page);
        await byTest(page, 'empty-state').waitFor();
        assert.match(await byTest(page, 'empty-state').innerText(), /No data/);

        assert.deepEqual(query(dir, 'SELECT id FROM devices'), []);
        await waitFor(() => cloud.miners().every((miner) => miner.destroyed), { what: 'the cloud removals' });
    });

    test('a second workspace is added from the settings page, a stored one refused', async () => {
        await byTest(page, 'nav-settings').click();
        await byTest(page, 'tokens-add').click();
        const dialog = byTest(page, 'auth-dialog');
        await dialog.locator('[data-test="auth-token"]').fill(TOKEN);
        await dialog.locator('[data-test="auth-next"]').click();
        await assertText(dialog.locator('.el-form-item__error'), 'This workspace key has already been added');

        await dialog.locator('[data-test="auth-token"]').fill(SECOND_TOKEN);
        await dialog.locator('[data-test="auth-next"]').click();
        // Exactly "Success": the deletions' "Success, miner deleted." may still be showing.
        await message(page, /^\s*Success\s*$/);
        // A workspace added from the settings leaves the operator there.
        assert.match(new URL(page.url()).pathname, /^\/settings$/);
        assert.deepEqual(query(dir, 'SELECT name FROM tokens ORDER BY id'), [{ name: 'North Farm' }, { name: 'South Hall' }]);
        assert.deepEqual(page.pageErrors, []);
    });
});

async function assertText(locator, expected) {
    await locator.first().waitFor();
    await waitFor(async () => (await locator.first().innerText()).trim() === expected, {
        timeoutMs: 5000,
        what: `"${expected}" (shown: "${(await locator.first().innerText()).trim()}")`,
    });
}
