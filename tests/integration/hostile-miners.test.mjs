// Miners that answer with replies built to explode: a reply over the cap and a reply of a
// hundred thousand empty objects under it. The readings fail, the agent's memory stays within a
// few megabytes of what it was, and a healthy miner beside them keeps its publish period.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startFarm } from '../../tools/farmsim/index.js';
import {
    freePort, missingPrerequisite, prepareDataDir, removeDir, skipUnlessPresent, startAgent, waitFor,
} from './support/agent.mjs';
import { cloudArgs, registerAndStore, startCloud } from './support/cloud.mjs';
import { payloads } from './support/commands.mjs';

const PERIOD_MS = 2000;
const ELEMENT_BOMB = `{"STATUS":[${'{}'.repeat(450000)}]}`;
const OVERSIZED = `{"STATS":[{"x":"${'x'.repeat(8 * 1024 * 1024)}"}]}`;

const rssMiB = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]) / 1024;

describe('miners whose replies are built to explode', { skip: skipUnlessPresent(missingPrerequisite()) }, () => {
    let cloud, farm, dataDir, agent;
    const devices = [];

    before(async () => {
        cloud = await startCloud();
        farm = await startFarm({ count: 3, base: '127.0.72.2', models: ['Antminer S19j Pro'], controlPort: null });
        dataDir = prepareDataDir({ config: { wsWriteTimeout: PERIOD_MS, requestTimeout: 2000, port: await freePort() } });
        for (const miner of farm.list()) devices.push({ miner, ...(await registerAndStore(cloud, dataDir, miner)) });
        // The sanitizer build holds freed blocks back in a quarantine (256 MiB by default), so
        // every reply that passed through would count as kept; the bound is on what the agent
        // keeps, so the quarantine is off here (a release binary ignores the variable).
        const sanitizer = [process.env.ASAN_OPTIONS, 'quarantine_size_mb=0'].filter(Boolean).join(':');
        agent = await startAgent(dataDir, { args: cloudArgs(cloud), env: { ASAN_OPTIONS: sanitizer } });
    });
    after(async () => {
        await agent?.stop();
        await farm?.close();
        await cloud?.close();
        if (dataDir) removeDir(dataDir);
    });

    test('fail their readings without costing memory or the healthy miner its period', async () => {
        const [healthy, bomb, oversized] = devices;
        await waitFor(() => devices.every((d) => payloads(cloud, d).length >= 2), { timeoutMs: 60000, what: 'publications' });
        const before = rssMiB(agent.child.pid);

        // Every reading of both goes through "stats" and "summary" replies like these.
        for (const command of ['stats', 'summary', 'pools', 'version']) {
            await farm.patch(bomb.miner.id, { replies: { [`api:${command}`]: ELEMENT_BOMB } });
            await farm.patch(oversized.miner.id, { replies: { [`api:${command}`]: OVERSIZED } });
        }
        const since = payloads(cloud, healthy).length;
        const watchUntil = Date.now() + 12 * PERIOD_MS;
        let peak = before;
        while (Date.now() < watchUntil) {
            peak = Math.max(peak, rssMiB(agent.child.pid));
            await new Promise((r) => setTimeout(r, 200));
        }

        const times = payloads(cloud, healthy).slice(since).map((e) => e.at);
        assert.ok(times.length >= 10, `healthy publications in 12 periods: ${times.length}`);
        const worst = Math.max(...times.slice(1).map((t, i) => new Date(t) - new Date(times[i])));
        // A second of slack for a loaded test machine; the fault made gaps of whole periods.
        assert.ok(worst <= PERIOD_MS * 1.5 + 1000, `worst gap of the healthy miner: ${worst} ms`);
        assert.ok(peak - before < 64, `RSS ${before.toFixed(0)} MiB before, peak ${peak.toFixed(0)} MiB`);

        const log = agent.log();
        assert.match(log, /failed to decode response: reply has more than 100000 elements/);
        assert.match(log, /failed to read response: read tcp [\d.]+:4028: reply larger than 1048576 bytes/);
        // The faulty miners still publish (their payloads carry the fallbacks).
        assert.ok(payloads(cloud, bomb).length > 2 && payloads(cloud, oversized).length > 2);
    });
});

// The controller builds its devices one at a time; a miner that accepts and never answers must
// cost its own device its request time-out, not hold every other device back for minutes.
describe('a silent miner when the agent starts', { skip: skipUnlessPresent(missingPrerequisite()) }, () => {
    let cloud, farm, dataDir, agent;
    const devices = [];

    before(async () => {
        cloud = await startCloud();
        farm = await startFarm({ count: 3, base: '127.0.73.2', models: ['Antminer S19j Pro'], controlPort: null });
        dataDir = prepareDataDir({ config: { port: await freePort() } });
        for (const miner of farm.list()) devices.push({ miner, ...(await registerAndStore(cloud, dataDir, miner)) });
        await farm.patch(devices[0].miner.id, { fault: 'silent' });
        agent = await startAgent(dataDir, { args: cloudArgs(cloud) });
    });
    after(async () => {
        await agent?.stop();
        await farm?.close();
        await cloud?.close();
        if (dataDir) removeDir(dataDir);
    });

    test('does not hold the others back', async () => {
        const [, ...others] = devices;
        // With the probe drivers' 300-second time-outs nothing published for minutes.
        await waitFor(() => others.every((d) => payloads(cloud, d).length >= 1), { timeoutMs: 60000, what: 'the other devices' });
    });
});
