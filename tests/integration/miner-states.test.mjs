// The live state an operator acts on, from the real agent managing simulated miners: hashing,
// sleeping and degraded miners told apart in /api/v1/devices/state and /metrics, an L3+ and an
// S19 each in its own unit with a total per algorithm, "last seen" kept across a settings save,
// and the cloud link when the cloud stops answering (also what adding a key then says).

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import parsePrometheusTextFormat from 'parse-prometheus-text-format';

import { startFakeCloud } from '../../tools/fakecloud/index.js';
import { startFarm } from '../../tools/farmsim/index.js';
import {
    freePort, json, missingPrerequisite, prepareDataDir, removeDir, request, skipUnlessPresent, startAgent, waitFor,
} from './support/agent.mjs';

const TOKEN = '6e1f0a2b-3c4d-4e5f-9a6b-7c8d9e0f1a2b';
const OTHER_TOKEN = '1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d';
const PASSWORD = 'qvjx';
const MINERS = [
    { address: '127.0.92.1', model: 'Antminer S19 Pro', code: 'antminer_s19_pro', state: 'hashing' },
    { address: '127.0.92.2', model: 'Antminer S19j Pro', code: 'antminer_s19j_pro', patch: { mining: false }, state: 'sleeping' },
    { address: '127.0.92.3', model: 'Antminer S9', code: 'antminer_s9', patch: { hashFactor: 0.5 }, state: 'degraded' },
    { address: '127.0.92.4', model: 'Antminer S19k Pro', code: 'antminer_s19k_pro', patch: { deadBoards: [3] }, state: 'degraded' },
    { address: '127.0.92.5', model: 'Antminer L3+', code: 'antminer_l3_plus', state: 'hashing' },
];

describe('miner states, units and the cloud link', { skip: skipUnlessPresent(missingPrerequisite()) }, () => {
    let cloud, farm, dir, agent, port;
    const live = async () => json(await request(port, 'GET', '/api/v1/devices/state')).result;
    const deviceAt = async (address) => (await live()).devices.find((device) => device.ip === address);
    const scrape = async () => new Map(parsePrometheusTextFormat((await request(port, 'GET', '/metrics')).body).map((f) => [f.name, f]));

    before(async () => {
        cloud = await startFakeCloud({ port: 0, tokens: { [TOKEN]: 'North Farm', [OTHER_TOKEN]: 'South Hall' } });
        farm = await startFarm({
            count: 0, base: '127.0.92.1', controlPort: null,
            miners: MINERS.map(({ address, model }) => ({ address, model, password: PASSWORD })),
        });
        port = await freePort();
        dir = prepareDataDir({ config: { port, wsWriteTimeout: 1000 } });
        agent = await startAgent(dir, { args: ['--cloud-url', cloud.restUrl, '--realtime-url', cloud.realtimeUrl] });
        assert.equal((await request(port, 'POST', '/api/v1/devices/authorization', { body: { token: TOKEN } })).status, 200);
        const devices = MINERS.map(({ address, code }) => ({ ip: address, login: 'root', password: PASSWORD, type_code: code, token: TOKEN }));
        assert.equal((await request(port, 'POST', '/api/v1/devices/append', { body: { devices } })).status, 200);
        for (const { address, patch } of MINERS) if (patch) await farm.patch(address, patch);
    });
    after(async () => {
        await agent?.stop();
        await farm?.close();
        await cloud?.close();
        if (dir) removeDir(dir);
    });

    test('sleep, half rate and a dead board show as sleeping and degraded, in the state and in /metrics', async () => {
        await waitFor(async () => {
            const devices = (await live()).devices;
            return MINERS.every(({ address, state }) => devices.find((d) => d.ip === address)?.state === state);
        }, { timeoutMs: 20000, what: 'every miner in its state' });
        const state = await live();
        assert.deepEqual(state.counts, { ok: 5, hashing: 2, sleeping: 1, degraded: 2, invalid_credentials: 0, offline: 0 });
        const dead = state.devices.find((d) => d.ip === '127.0.92.4');
        assert.deepEqual([dead.boards_reported, dead.boards_hashing], [3, 2]);
        for (const device of state.devices) assert.ok(Number.isInteger(device.state_since), JSON.stringify(device));

        const families = await scrape();
        const current = families.get('vetra_miner_state').metrics.filter((m) => m.value === '1');
        assert.deepEqual(
            current.map((m) => [m.labels.address, m.labels.state]).sort(),
            MINERS.map(({ address, state: s }) => [address, s]).sort(),
        );
        // One sample per state and miner.
        assert.equal(families.get('vetra_miner_state').metrics.length, 5 * MINERS.length);
    });

    test('an L3+ and an S19 are each in their own unit, with a total per algorithm', async () => {
        const state = await live();
        const l3 = state.devices.find((d) => d.ip === '127.0.92.5');
        const s19 = state.devices.find((d) => d.ip === '127.0.92.1');
        assert.deepEqual([l3.algorithm, l3.hashrate_unit], ['scrypt', 'MH/s']);
        assert.deepEqual([s19.algorithm, s19.hashrate_unit], ['sha256', 'TH/s']);
        // About 504 MH/s and 110 TH/s, not 504 GH/s.
        assert.ok(l3.hashrate_hs > 450e6 && l3.hashrate_hs < 550e6, String(l3.hashrate_hs));
        assert.ok(s19.hashrate_hs > 100e12 && s19.hashrate_hs < 120e12, String(s19.hashrate_hs));
        const totals = Object.fromEntries(state.totals.map((t) => [t.algorithm, t]));
        assert.deepEqual(Object.keys(totals).sort(), ['scrypt', 'sha256']);
        assert.equal(totals.scrypt.miners, 1);
        assert.equal(totals.sha256.miners, 4);
        assert.equal(totals.scrypt.hashrate_hs, l3.hashrate_hs);

        const rates = (await scrape()).get('vetra_miner_hashrate_hashes_per_second').metrics;
        const l3Rate = rates.find((m) => m.labels.address === '127.0.92.5');
        assert.equal(l3Rate.labels.algorithm, 'scrypt');
        assert.ok(Number(l3Rate.value) < 1e9, l3Rate.value);
    });

    test('a settings save keeps when a miner that is away was last seen', async () => {
        const away = '127.0.92.5';
        await farm.patch(away, { fault: 'refusing' });
        await waitFor(async () => (await deviceAt(away))?.state === 'offline', { timeoutMs: 15000, what: 'offline' });
        const before = await deviceAt(away);
        assert.ok(before.last_seen, JSON.stringify(before));

        const config = json(await request(port, 'GET', '/api/v1/config')).config;
        const saved = await request(port, 'POST', '/api/v1/config/update', { body: { config } });
        assert.equal(saved.status, 200);
        await waitFor(() => (agent.log().match(/Vetra\.Hub controller started/g) ?? []).length >= 2, { what: 'the restart' });
        await waitFor(async () => (await request(port, 'GET', '/api/v1/devices/state').catch(() => null))?.status === 200, { what: 'the service back' });
        const after = await deviceAt(away);
        assert.equal(after.state, 'offline');
        assert.equal(after.last_seen, before.last_seen);
        assert.ok(after.state_since >= before.last_seen, JSON.stringify(after));
        await farm.patch(away, { fault: null });
    });

    test('a cloud that drops every request shows as reconnecting, and adding a key says it cannot be reached', async () => {
        await waitFor(async () => (await live()).cloud.state === 'connected', { what: 'the link up' });
        cloud.addFault({ target: 'rest', match: { endpoint: '*' }, action: { drop: true }, always: true });
        cloud.addFault({ target: 'realtime', match: { command: 'upgrade' }, action: { status: 503, body: 'down' }, always: true });
        cloud.addFault({ target: 'realtime', match: { command: '*' }, action: { drop: true }, always: true });
        cloud.disconnect({}, { code: 3000, reason: 'gone', reconnect: true });

        const added = await request(port, 'POST', '/api/v1/devices/authorization', { body: { token: OTHER_TOKEN } });
        assert.equal(added.status, 503);
        assert.match(json(added).message, /^The cloud service cannot be reached: /);
        const link = (await live()).cloud;
        assert.equal(link.state, 'reconnecting');
        assert.ok(Number.isInteger(link.since));
        assert.equal(typeof link.last_error, 'string');
        assert.equal((await scrape()).get('vetra_cloud_link_up').metrics[0].value, '0');
        // A key the cloud refuses is still "Invalid API key" once it answers again.
        cloud.clearFaults();
        const refused = await request(port, 'POST', '/api/v1/devices/authorization', { body: { token: '00000000-0000-4000-8000-000000000000' } });
        assert.equal(refused.status, 403);
        assert.equal(json(refused).message, 'Invalid API key');
        await waitFor(async () => (await live()).cloud.state === 'connected', { timeoutMs: 20000, what: 'the link back up' });
    });
});
