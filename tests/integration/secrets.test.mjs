// No secret in any line: the agent goes through authorisation, registration, commands, a
// password change and reconnects against a simulated miner and the fake cloud, and then its log
// file and its standard output are searched for every secret the run used. Each shows only in
// its masked form (its first characters and "…").

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startFarm } from '../../tools/farmsim/index.js';
import {
    freePort, json, missingPrerequisite, prepareDataDir, removeDir, request, skipUnlessPresent,
    startAgent, waitFor,
} from './support/agent.mjs';
import { API_TOKEN, cloudArgs, startCloud } from './support/cloud.mjs';
import { commandsReady, sendCommand } from './support/commands.mjs';

const FIRST_PASSWORD = 'Kx7-first-Miner-Pass';
const SECOND_PASSWORD = 'Qz9-second-Miner-Pass';

describe('secrets stay out of the log and standard output', { skip: skipUnlessPresent(missingPrerequisite()) }, () => {
    let cloud, farm, dir, agent, port;

    before(async () => {
        cloud = await startCloud();
        farm = await startFarm({
            count: 0, base: '127.0.64.1', controlPort: 0,
            miners: [{ model: 'Antminer S19j Pro', password: FIRST_PASSWORD }],
        });
        port = await freePort();
        dir = prepareDataDir({ config: { port } });
        agent = await startAgent(dir, { args: cloudArgs(cloud) });
    });
    after(async () => {
        await agent?.stop();
        await farm?.close();
        await cloud?.close();
        if (dir) removeDir(dir);
    });

    test('registration, commands, a password change and reconnects', async () => {
        const post = (pathname, body) => request(port, 'POST', pathname, { body });
        assert.equal((await post('/api/v1/devices/authorization', { token: API_TOKEN })).status, 200);
        const [miner] = farm.list();
        const appended = json(await post('/api/v1/devices/append', {
            devices: [{ ip: miner.address, login: 'root', password: FIRST_PASSWORD, type_code: 'antminer_s19', token: API_TOKEN }],
        }));
        assert.equal(appended.result.devices[0].status, 'OK', JSON.stringify(appended));
        const [registered] = cloud.miners();
        const device = { id: registered.id };
        await commandsReady(cloud, agent, device);

        await sendCommand(cloud, device, 'change_password',
            { current: FIRST_PASSWORD, new: SECOND_PASSWORD, confirm: SECOND_PASSWORD });
        await sendCommand(cloud, device, 'reboot', {});

        // The cloud drops both links; the agent connects and subscribes again.
        const before = cloud.events('connect').length;
        cloud.disconnect({ deviceId: device.id }, { code: 3001, reason: 'soak', reconnect: true });
        await waitFor(() => cloud.events('connect').length >= before + 2, { timeoutMs: 60000, what: 'the reconnects' });
        await sendCommand(cloud, device, 'reboot', {});
        await agent.stop();

        const secrets = {
            'workspace key': API_TOKEN,
            'device token': registered.deviceToken,
            'first miner password': FIRST_PASSWORD,
            'second miner password': SECOND_PASSWORD,
        };
        const log = agent.log();
        const output = agent.output();
        assert.ok(log.includes('Subscribed on channel'), 'the subscription lines are in the log');
        for (const [name, secret] of Object.entries(secrets)) {
            assert.ok(secret && secret.length > 8, name);
            assert.ok(!log.includes(secret), `${name} in the log`);
            assert.ok(!output.includes(secret), `${name} on standard output`);
        }
        // The line keeps its shape: the channel name shows the key's first 8 characters.
        assert.ok(log.includes(`private:miners#${API_TOKEN.slice(0, 8)}\u2026-${device.id}`), 'masked channel name');
    });
});
