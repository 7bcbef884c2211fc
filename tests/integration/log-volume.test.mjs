// How much a healthy farm writes to the log: the demo's farm (every family, several models) with
// the agent publishing every 500 ms, ten times the default pace, so that 30 seconds hold the
// collections of five minutes at the default 5 s. Readings a firmware does not offer fail at every
// collection; each such failure is written once, then counted, so a farm where nothing changes
// stays within 30 lines a minute: here at most 150 lines for the five minutes' worth.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startFakeCloud } from '../../tools/fakecloud/index.js';
import { familyMix, startFarm } from '../../tools/farmsim/index.js';
import {
    freePort, json, missingPrerequisite, prepareDataDir, readLog, removeDir, request, skipUnlessPresent, startAgent, waitFor,
} from './support/agent.mjs';

const TOKEN = '2b4d6f8a-0c1e-4a3b-9d5f-7e9a1c3b5d7f';
const PERIOD_MS = 500;
const MINERS = 12;
const WINDOW_MS = 30000;  // five minutes of collections at the default period
const LIMIT = 150;  // 30 lines a minute

describe('the log of a healthy demo farm', { skip: skipUnlessPresent(missingPrerequisite()) }, () => {
    let cloud, farm, dir, agent, port;

    before(async () => {
        cloud = await startFakeCloud({ port: 0, tokens: { [TOKEN]: 'Demo Farm' } });
        farm = await startFarm({ base: '127.0.93.1', miners: familyMix(MINERS) });
        port = await freePort();
        dir = prepareDataDir({ config: { port, wsWriteTimeout: PERIOD_MS } });
        agent = await startAgent(dir, { args: ['--cloud-url', cloud.restUrl, '--realtime-url', cloud.realtimeUrl] });
    });
    after(async () => {
        await agent?.stop();
        await farm?.close();
        await cloud?.close();
        if (dir) removeDir(dir);
    });

    test(`writes at most ${LIMIT} lines in five minutes' worth of collections`, async () => {
        // As the console adds the farm: the key, a scan, every miner found with its credentials.
        assert.equal((await request(port, 'POST', '/api/v1/devices/authorization', { body: { token: TOKEN } })).status, 200);
        const last = farm.list().at(-1).address;
        const scan = json(await request(port, 'POST', '/api/v1/devices/scan_network', { body: { ips: [{ type: 'range', value: `127.0.93.1-${last}` }] } }));
        const devices = scan.result.devices.map((found) => {
            const miner = farm.get(found.ip);
            return { ip: found.ip, login: miner.username ?? 'root', password: miner.password ?? 'root', type_code: found.type_code, token: TOKEN };
        });
        const added = json(await request(port, 'POST', '/api/v1/devices/append', { body: { devices } }));
        assert.deepEqual(added.result.devices.map((d) => d.status), Array(MINERS).fill('OK'));
        await waitFor(async () => {
            const state = json(await request(port, 'GET', '/api/v1/devices/state')).result;
            return state.counts.offline === 0 && state.counts.ok === MINERS;
        }, { timeoutMs: 60000, what: 'every miner answering' });
        // A few collections for the first failures to be written.
        await new Promise((resolve) => setTimeout(resolve, 10 * PERIOD_MS));

        const before = readLog(dir).split('\n').length;
        await new Promise((resolve) => setTimeout(resolve, WINDOW_MS));
        const written = readLog(dir).split('\n').slice(before - 1, -1);
        console.log(`# ${written.length} lines in ${WINDOW_MS / PERIOD_MS} collections of ${MINERS} miners`);
        assert.ok(written.length <= LIMIT, `${written.length} lines:\n${written.slice(0, 40).join('\n')}`);
        const warnings = written.filter((line) => line.startsWith('[WARNING]'));
        assert.deepEqual(warnings, []);
    });
});
