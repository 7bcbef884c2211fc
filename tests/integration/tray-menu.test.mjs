// The status-bar menu on a real (virtual) desktop: the agent registers its item with the test's
// own status-notifier watcher, exports the four entries over com.canonical.dbusmenu in their
// order, opens the console's pages through the browser opener when they are clicked, and ends
// with status 1 on "Quit".

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';

import { freePort, missingPrerequisite, prepareDataDir, removeDir, startAgent, waitFor } from './support/agent.mjs';
import { missingDesktop, startDesktop } from './support/desktop.mjs';

// Under CI a missing tool fails the suite; elsewhere it skips it.
const problem = missingPrerequisite() || missingDesktop();
const skip = process.env.CI ? false : problem;

describe('status-bar menu', { skip }, () => {
    let desktop, dir, agent, port, item, menu;

    before(async () => {
        assert.equal(problem, false, 'the menu test needs its tools under CI');
        desktop = await startDesktop();
        port = await freePort();
        dir = prepareDataDir({ config: { port } });
        agent = await startAgent(dir, { headless: false, env: desktop.env });
    });
    after(async () => {
        await agent?.stop();
        await desktop?.close();
        for (const d of [dir, ...(desktop?.dirs ?? [])]) if (d) removeDir(d);
    });

    const layout = () => desktop.session.ask({ op: 'layout', service: item.service, path: menu });
    const entries = (tree) =>
        tree.children.map((child) => ({
            id: child.id,
            label: child.properties.label ?? null,
            type: child.properties.type ?? 'standard',
        }));

    test('the item registers with its title and icon', async () => {
        assert.doesNotMatch(agent.log(), /No status-bar menu/);
        item = await desktop.session.waitForEvent('registered', 30000);
        const properties = await desktop.session.ask({ op: 'item', service: item.service, path: item.path });
        assert.equal(properties.Title, 'VETRA HUB - control and monitoring');
        assert.equal(properties.Status, 'Active');
        menu = properties.Menu;
        // The icon is set from the loop once the menu is built: wait for it to arrive.
        const icon = await waitFor(async () => {
            const now = await desktop.session.ask({ op: 'item', service: item.service, path: item.path });
            return now.IconThemePath ? now : null;
        }, { what: 'the icon' });
        assert.ok(existsSync(path.join(icon.IconThemePath, `${icon.IconName}.png`)), JSON.stringify(icon));
    });

    test('the menu holds the four entries in order, the separator before "Quit"', async () => {
        const tree = await waitFor(async () => {
            const now = await layout();
            return now.children.length >= 5 ? now : null;
        }, { what: 'the menu entries' });
        assert.deepEqual(
            entries(tree).map(({ label, type }) => ({ label, type })),
            [
                { label: 'Add', type: 'standard' },
                { label: 'Show miners', type: 'standard' },
                { label: 'Show logs', type: 'standard' },
                { label: null, type: 'separator' },
                { label: 'Quit', type: 'standard' },
            ],
        );
    });

    test('the entries open the console\'s pages on 127.0.0.1, and the cycle opened "/add"', async () => {
        const base = `http://127.0.0.1:${port}`;
        await waitFor(() => desktop.opened().length >= 1, { what: 'the start-up page' });
        assert.deepEqual(desktop.opened(), [`${base}/add`]);

        const byLabel = Object.fromEntries(entries(await layout()).map((e) => [e.label, e.id]));
        const expected = [`${base}/add`];
        for (const [label, page] of [['Show miners', '/miners'], ['Show logs', '/log'], ['Add', '/add']]) {
            await desktop.session.ask({ op: 'click', service: item.service, path: menu, item: byLabel[label] });
            expected.push(`${base}${page}`);
            await waitFor(() => desktop.opened().length >= expected.length, { what: `the page of "${label}"` });
        }
        assert.deepEqual(desktop.opened(), expected);
    });

    test('"Quit" ends the agent with status 1', async () => {
        const byLabel = Object.fromEntries(entries(await layout()).map((e) => [e.label, e.id]));
        await desktop.session.ask({ op: 'click', service: item.service, path: menu, item: byLabel.Quit });
        let timer;
        const ended = await Promise.race([
            agent.exited,
            new Promise((resolve) => (timer = setTimeout(() => resolve('still running'), 30000))),
        ]);
        clearTimeout(timer);
        assert.deepEqual(ended, { code: 1, signal: null });
    });
});
