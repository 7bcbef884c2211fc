// The settings and log pages of the web console in a real browser against the real agent (with
// a workspace token already stored): a save that restarts the agent's service, the agent's lower
// bound showing on the reloaded page, the log newest first, and the Russian texts.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
    freePort, missingPrerequisite, prepareDataDir, query, removeDir, skipUnlessPresent, startAgent, waitFor,
} from '../integration/support/agent.mjs';
import { byTest, launchBrowser, message, missingBrowser, openPage, screenshot, tableRows } from './support/browser.mjs';

const TOKEN = '9e4b1c7d-2f6a-4b8e-8d3c-5a1f0e7b6c24';

describe('settings and log in the web console', { skip: skipUnlessPresent(missingPrerequisite(), missingBrowser()) }, () => {
    let dir, agent, browser, page;

    before(async () => {
        const port = await freePort();
        dir = prepareDataDir({ config: { port, cacheLogTimeout: 600000 }, tokens: { [TOKEN]: 'South Farm' } });
        agent = await startAgent(dir);
        browser = await launchBrowser();
        page = await openPage(browser, `http://127.0.0.1:${port}`);
    });
    after(async () => {
        await browser?.close();
        await agent?.stop();
        if (dir) removeDir(dir);
    });

    const sliderValue = (key) => byTest(page, `setting-${key}-value`).innerText();
    const restarts = () => agent.log().match(/Running server on host/g)?.length ?? 0;

    test('the settings page shows the stored token and settings', async () => {
        await page.goto('/settings');
        await byTest(page, 'settings-list').waitFor();
        assert.deepEqual(await tableRows(byTest(page, 'tokens-table')), [['1', 'South Farm', TOKEN, '']]);
        assert.equal(await sliderValue('ws_write_timeout'), '5 sec');
        assert.equal(await sliderValue('cache_log_timeout'), '10 min');
        assert.equal(await byTest(page, 'settings-save').count(), 0);
        await screenshot(page, 'settings');
    });

    test('log export at 1 minute is stored as 2 and shown as 2 after the restart', async () => {
        // Keyboard on the slider's handle, as a person without a mouse would move it.
        const handle = byTest(page, 'setting-cache_log_timeout').locator('.el-slider__button-wrapper');
        await handle.focus();
        await handle.press('Home');
        assert.equal(await sliderValue('cache_log_timeout'), '1 min');
        const before = restarts();

        await byTest(page, 'settings-save').click();
        await message(page, 'Settings successfully updated');
        const notice = page.locator('.el-notification');
        await notice.waitFor();
        assert.match(await notice.innerText(), /Log export frequency must be between 2 and 20 minutes/);

        await waitFor(() => restarts() > before, { what: 'the agent to restart its service' });
        await waitFor(async () => (await sliderValue('cache_log_timeout')) === '2 min', { what: 'the reloaded value' });
        await byTest(page, 'settings-save').waitFor({ state: 'detached' });
        assert.equal(query(dir, 'SELECT cacheLogTimeout FROM configs WHERE id = 1')[0].cacheLogTimeout, 120000);

        await page.reload();
        await byTest(page, 'settings-list').waitFor();
        assert.equal(await sliderValue('cache_log_timeout'), '2 min');
    });

    test('the log page shows the newest line first', async () => {
        await byTest(page, 'nav-log').click();
        await page.waitForURL('**/log');
        await byTest(page, 'log-text').waitFor();
        // The page holds the newest lines; older ones come on demand, to the top of the file.
        while ((await byTest(page, 'log-more').count()) > 0) {
            const shown = (await byTest(page, 'log-text').innerText()).length;
            await byTest(page, 'log-more').click();
            await waitFor(async () => (await byTest(page, 'log-more').count()) === 0 ||
                (await byTest(page, 'log-text').innerText()).length > shown, { what: 'older lines' });
        }
        const text = await byTest(page, 'log-text').innerText();
        const lines = text.split('\n').filter(Boolean);
        assert.ok(lines.length > 3, 'the log has lines');
        const times = lines.map((line) => line.match(/\[(\d{4}-\d\d-\d\d[ T][\d:.]+)\]/)?.[1]).filter(Boolean);
        assert.ok(times.length > 3, `timestamps in: ${lines[0]}`);
        assert.ok(times[0] >= times.at(-1), `${times[0]} comes before ${times.at(-1)}`);
        // The restart of the previous test is among the newest lines, the first start the oldest.
        const firstStart = lines.findLastIndex((line) => line.includes('Running server on host'));
        const restart = lines.findIndex((line) => line.includes('Running server on host'));
        assert.ok(restart < firstStart);
        await screenshot(page, 'log');

        // A search keeps the matching lines, newest first; a level keeps that level's lines.
        await byTest(page, 'log-search').fill('running server on host');
        await waitFor(async () => {
            const shown = (await byTest(page, 'log-text').innerText()).split('\n').filter(Boolean);
            return shown.length >= 2 && shown.every((line) => line.includes('Running server on host'));
        }, { what: 'only the matching lines' });
        await byTest(page, 'log-search').fill('');
        await byTest(page, 'log-levels').click();
        await page.locator('.el-select-dropdown__item', { hasText: /^info$/ }).click();
        await waitFor(async () => {
            const shown = (await byTest(page, 'log-text').innerText()).split('\n').filter(Boolean);
            return shown.length > 0 && shown.every((line) => /^\[info\]/i.test(line));
        }, { what: 'only info lines' });
    });

    test('the console speaks Russian', async () => {
        await page.goto('/settings');
        await byTest(page, 'settings-list').waitFor();
        const language = byTest(page, 'language-switch');
        assert.equal((await language.innerText()).trim(), 'EN');
        await language.click();
        assert.equal((await language.innerText()).trim(), 'RU');
        assert.equal(await byTest(page, 'nav-settings').innerText(), 'Настройки');
        await screenshot(page, 'settings-ru');

        // The agent's own messages read in Russian too: this agent has no cloud it can reach.
        await byTest(page, 'tokens-add').click();
        const dialog = byTest(page, 'auth-dialog');
        await dialog.locator('[data-test="auth-token"]').fill('00000000-0000-4000-8000-000000000000');
        await dialog.locator('[data-test="auth-next"]').click();
        await message(page, 'Облачный сервис недоступен: ');
        await dialog.locator('.el-dialog__headerbtn').click();
        await dialog.locator('.el-dialog__body').waitFor({ state: 'hidden' });

        // The choice survives a reload; switching back restores English.
        await page.reload();
        await byTest(page, 'settings-list').waitFor();
        assert.equal((await byTest(page, 'language-switch').innerText()).trim(), 'RU');
        await byTest(page, 'language-switch').click();
        assert.equal(await byTest(page, 'nav-settings').innerText(), 'Settings');
    });

    test('a new port is saved and the console follows the agent to it', async () => {
        const port = await freePort();
        const input = byTest(page, 'setting-port').locator('input');
        await input.fill(String(port));
        await input.press('Tab');
        await byTest(page, 'settings-save').click();
        await page.waitForURL(`http://127.0.0.1:${port}/settings`);
        await byTest(page, 'settings-list').waitFor();
        assert.equal(await input.inputValue(), String(port));
        assert.equal(query(dir, 'SELECT port FROM configs WHERE id = 1')[0].port, port);
        assert.deepEqual(page.pageErrors, []);
    });
});
