// The miners' history kept by the real agent: points taken from its collections of simulated
// miners, written to its store, and there again after the agent restarts, with when a miner
// that has gone silent last answered.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startFakeCloud } from '../../tools/fakecloud/index.js';
import { startFarm } from '../../tools/farmsim/index.js';
import {
    freePort, json, missingPrerequisite, prepareDataDir, query, removeDir, request, skipUnlessPresent, startAgent, waitFor,
} from './support/agent.mjs';

const TOKEN = '3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b';
const STEP_MS = 500;

describe('the history across a restart of the agent', { skip: skipUnlessPresent(missingPrerequisite()) }, () => {
    let cloud, farm, dir, agent, port;
    const start = () => startAgent(dir, {
        args: ['--cloud-url', cloud.restUrl, '--realtime-url', cloud.realtimeUrl],
        env: { VETRA_TEST_HISTORY_STEP_MS: String(STEP_MS) },
    });
    const get = async (pathname) => json(await request(port, 'GET', pathname)).result;
    const answered = (series) => series.rate_hs.filter((value) => value !== null);

    before(async () => {
        cloud = await startFakeCloud({ port: 0, tokens: { [TOKEN]: 'North Farm' } });
        farm = await startFarm({
            count: 0, base: '127.0.67.1', controlPort: 0,
            miners: ['Antminer S19j Pro', 'Antminer S19j Pro'].map((model) => ({ model, password: 'qvjx' })),
        });
        port = await freePort();
        dir = prepareDataDir({ config: { port, wsWriteTimeout: 5000 }, tokens: { [TOKEN]: 'North Farm' } });
        agent = await start();
    });
    after(async () => {
        await agent?.stop();
        await farm?.close();
        await cloud?.close();
        if (dir) removeDir(dir);
    });

    test('points are taken, stored, and read back by the next process', async () => {
        const devices = farm.list().map((miner) => ({ ip: miner.address, login: 'root', password: 'qvjx', type_code: 'antminer_s19j_pro', token: TOKEN }));
        assert.deepEqual(json(await request(port, 'POST', '/api/v1/devices/append', { body: { devices } })).result.devices.map((d) => d.status), ['OK', 'OK']);
        // Registrations run side by side: the identifiers the cloud hands out need not follow
        // the order of the request.
        const idOf = (miner) => query(dir, 'SELECT id, ip FROM devices').find((row) => row.ip === miner.address).id;
        const [first, second] = farm.list().map(idOf);
        const series = await waitFor(async () => {
            const got = await get(`/api/v1/history/miner?id=${first}&hours=1`);
            return answered(got).length >= 4 ? got : null;
        }, { timeoutMs: 30000, what: 'four points of the first miner' });
        assert.equal(series.step_ms, STEP_MS);
        assert.ok(answered(series).every((rate) => rate > 1e13), `rates in H/s: ${answered(series)}`);
        assert.equal(series.state.filter(Boolean).at(-1), 'hashing');

        // The second miner goes silent and the agent stops; the store holds what was taken.
        await farm.patch(farm.list()[1].address, { fault: 'silent' });
        const seenBefore = (await get('/api/v1/devices/state')).devices.find((d) => d.id === second).last_seen;
        assert.ok(seenBefore > 0);
        await agent.stop();
        const stored = query(dir, 'SELECT count(*) AS n FROM history_minutes')[0].n;
        assert.ok(stored >= 4, `${stored} minutes stored`);

        agent = await start();
        // (The log still holds the first process's start: wait for this one's service.)
        await waitFor(async () => (await request(port, 'GET', '/api/v1/console').catch(() => null))?.status === 200, { what: 'the agent back' });
        // Before the new controller has collected anything, the history is back whole.
        const restored = await get(`/api/v1/history/miner?id=${first}&hours=1`);
        assert.ok(answered(restored).length >= answered(series).length, 'the points taken before the restart');
        assert.deepEqual(answered(restored).slice(0, answered(series).length), answered(series));
        // The silent miner is offline to this process from the start, yet it is known when it
        // last answered.
        const silent = await waitFor(async () => (await get('/api/v1/devices/state')).devices.find((d) => d.id === second), { what: 'the silent miner' });
        assert.ok(silent.last_seen >= seenBefore - STEP_MS, `last seen ${silent.last_seen}, before ${seenBefore}`);
        // Offline since then, not since this process first failed to reach it.
        assert.deepEqual([silent.state, silent.state_since], ['offline', silent.last_seen]);
        const metrics = (await request(port, 'GET', '/metrics')).body;
        assert.match(metrics, new RegExp(`vetra_miner_last_seen_timestamp_seconds\\{device_id="${second}"`));
        const farmSeries = await get('/api/v1/history/farm?hours=1');
        assert.deepEqual(farmSeries.series.map((s) => s.algorithm), ['sha256']);
        assert.ok(farmSeries.series[0].miners.some((count) => count === 2));
    });
});
