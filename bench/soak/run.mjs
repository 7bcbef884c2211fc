#!/usr/bin/env node
// The fault soak: the agent managing a simulated farm in which some miners misbehave on
// purpose and the cloud drops and refuses some links, for a fixed time. The miners are split
// three ways: healthy ones (never touched), miner-faulted ones (a random fault every few
// second: silent, slow, garbage, truncated, refusing, wrong password, address change, reboot
// mid-exchange, an oversized reply, a reply of 400,000 empty objects) and link-faulted ones (the
// cloud closes their connections, refuses their connects and drops their reports).
//
// Holds when every healthy device publishes every period (no gap over 1.5 periods after
// warm-up), the agent's RSS at the end lies within 10 % of its RSS after warm-up, and the store
// passes PRAGMA integrity_check after the agent stopped.
//
//   node bench/soak/run.mjs [--count 200] [--minutes 10] [--warmup-seconds 90] [--shards 2]
//                           [--base 127.0.120.2] [--seed 1] [--calm] [--json]
// --calm applies no fault: the same farm and cloud as a baseline.
// VETRA_BIN names the agent binary (default: build/release/src/cmd/vetrahub).

import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { root, rssMiB, sleep, startShards } from '../support/farm-processes.mjs';

process.env.VETRA_BIN ??= path.join(root, 'build/release/src/cmd/vetrahub');
const { freePort, prepareDataDir, removeDir, startAgent } = await import('../../tests/integration/support/agent.mjs');
const { cloudArgs, registerAndStore, startCloud } = await import('../../tests/integration/support/cloud.mjs');

const PERIOD_MS = 5000;

const { values } = parseArgs({
    options: {
        count: { type: 'string', default: '200' },
        minutes: { type: 'string', default: '10' },
        'warmup-seconds': { type: 'string', default: '90' },
        shards: { type: 'string', default: '2' },
        base: { type: 'string', default: '127.0.120.2' },
        seed: { type: 'string', default: '1' },
        // No faults at all: the same farm and cloud as a baseline for the figures.
        calm: { type: 'boolean', default: false },
        json: { type: 'boolean', default: false },
    },
});
const count = Number(values.count);
const say = (text) => process.stderr.write(`${new Date().toISOString().slice(11, 19)} ${text}\n`);

// A small seeded generator, so that a run can be repeated fault for fault.
let state = Number(values.seed) >>> 0 || 1;
function random() {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];

const ELEMENT_BOMB = `{"STATUS":[${'{}'.repeat(400000)}]}`;
const OVERSIZED = `{"STATS":[{"x":"${'x'.repeat(3 * 1024 * 1024)}"}]}`;

// Each miner fault: what to PATCH (or do), and how to undo it.
const MINER_FAULTS = {
    silent: { patch: { fault: 'silent' } },
    slow: { patch: { fault: { kind: 'slow', delayMs: 2000 } } },
    slowApi: { patch: { fault: { kind: 'slow', delayMs: 700, port: 'api' } } },
    garbage: { patch: { fault: 'garbage' } },
    truncated: { patch: { fault: 'truncated' } },
    refusing: { patch: { fault: 'refusing' } },
    wrongPassword: { patch: { fault: 'wrongPassword' } },
    reboot: { patch: { fault: 'refusing' }, undoAfterMs: 4000 },
    oversized: { patch: { replies: { 'api:stats': OVERSIZED } } },
    elementBomb: { patch: { replies: { 'api:stats': ELEMENT_BOMB } } },
    addressChange: { move: true },
};
const CLEAR = { fault: null, replies: null };

async function control(shard, method, ref, suffix = '', body) {
    const answer = await fetch(`${shard.controlUrl}/miners/${ref}${suffix}`, {
        method,
        headers: { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!answer.ok) throw new Error(`${method} ${ref}${suffix}: ${answer.status} ${await answer.text()}`);
    return answer.json();
}

// Applies a random fault to a random miner of `faulted`, undoing the one it had.
async function stirMiners(faulted, counts) {
    const miner = pick(faulted);
    if (miner.moved) {
        await control(miner.shard, 'POST', miner.id, '/move', { address: miner.address });
        miner.moved = false;
    }
    await control(miner.shard, 'PATCH', miner.id, '', CLEAR);
    const name = pick([...Object.keys(MINER_FAULTS), 'none']);
    counts[name] = (counts[name] ?? 0) + 1;
    const fault = MINER_FAULTS[name];
    if (!fault) return;
    if (fault.move) {
        // A free address, far from every shard's range.
        const [a, b, c, d] = miner.address.split('.').map(Number);
        await control(miner.shard, 'POST', miner.id, '/move', { address: `${a}.${b}.${(c + 100) % 256}.${d}` });
        miner.moved = true;
        return;
    }
    await control(miner.shard, 'PATCH', miner.id, '', fault.patch);
    if (fault.undoAfterMs) {
        setTimeout(() => control(miner.shard, 'PATCH', miner.id, '', CLEAR).catch(() => {}), fault.undoAfterMs);
    }
}

// Drops or refuses the real-time links (or the REST reports) of one link-faulted device.
function stirLinks(cloud, deviceIds, counts) {
    const deviceId = pick(deviceIds);
    const kind = pick(['close', 'refuseConnect', 'refuseSubscribe', 'dropReports']);
    counts[kind] = (counts[kind] ?? 0) + 1;
    switch (kind) {
        case 'close':
            cloud.disconnect({ deviceId }, { code: 3001, reason: 'soak', reconnect: true });
            break;
        case 'refuseConnect':
            cloud.addFault({ target: 'realtime', match: { command: 'connect', deviceId }, action: { error: { code: 100, message: 'internal server error' } }, times: 3 });
            cloud.disconnect({ deviceId }, { code: 3001, reason: 'soak', reconnect: true });
            break;
        case 'refuseSubscribe':
            cloud.addFault({ target: 'realtime', match: { command: 'subscribe', deviceId }, action: { error: { code: 100, message: 'internal server error' } }, times: 2 });
            cloud.disconnect({ deviceId }, { code: 3001, reason: 'soak', reconnect: true });
            break;
        case 'dropReports':
            cloud.addFault({ target: 'rest', match: { endpoint: 'update' }, action: { drop: true }, times: 3 });
            break;
    }
}

async function main() {
    const setup = {};
    try {
        setup.shards = await startShards(values.base, count, Math.max(1, Number(values.shards)));
        const miners = [];
        for (const shard of setup.shards) {
            const listed = await (await fetch(`${shard.controlUrl}/miners`)).json();
            for (const m of listed) miners.push({ id: m.id, address: m.address, mac: m.mac, shard });
        }
        setup.cloud = await startCloud();
        setup.dataDir = prepareDataDir({ config: { port: await freePort() } });
        for (const miner of miners) {
            miner.deviceId = Number((await registerAndStore(setup.cloud, setup.dataDir, miner)).id);
        }
        // Every fifth miner is faulted at the miner, every tenth (of the rest) at the link.
        const minerFaulted = miners.filter((_, i) => i % 5 === 0);
        const linkFaulted = miners.filter((_, i) => i % 5 !== 0 && i % 10 === 1);
        const healthy = miners.filter((m) => !minerFaulted.includes(m) && !linkFaulted.includes(m));
        const healthyIds = new Set(healthy.map((m) => m.deviceId));
        say(`${miners.length} miners: ${healthy.length} healthy, ${minerFaulted.length} miner-faulted, ${linkFaulted.length} link-faulted`);

        const latest = new Map();
        const gaps = { missed: 0, worst: 0, publications: 0 };
        let measuring = false;
        setup.cloud.log.onEvent((event) => {
            if (event.kind !== 'publication' || !event.data?.mac) return;
            const device = Number(event.deviceId);
            const now = Date.now();
            const previous = latest.get(device);
            latest.set(device, now);
            if (!measuring || !healthyIds.has(device) || previous === undefined) return;
            gaps.publications += 1;
            gaps.worst = Math.max(gaps.worst, now - previous);
            if (now - previous > PERIOD_MS * 1.5) gaps.missed += 1;
        });

        const started = Date.now();
        setup.agent = await startAgent(setup.dataDir, { args: cloudArgs(setup.cloud) });
        const pid = setup.agent.child.pid;
        const counts = {};
        let stirring = true;
        const minerStirrer = (async () => {
            while (stirring && !values.calm) {
                await stirMiners(minerFaulted, counts).catch((e) => say(`stir: ${e.message}`));
                await sleep(1000);
            }
        })();
        const linkTimer = setInterval(() => {
            if (!values.calm) stirLinks(setup.cloud, linkFaulted.map((m) => m.deviceId), counts);
        }, 5000);

        const warmupEnd = started + Number(values['warmup-seconds']) * 1000;
        while (Date.now() < warmupEnd) await sleep(1000);
        const upHealthy = healthy.filter((m) => latest.has(m.deviceId)).length;
        say(`warm-up over: ${upHealthy}/${healthy.length} healthy devices publish; measuring`);
        measuring = true;
        // The RSS after warm-up: the mean of the first 30 seconds of the window.
        const samples = [];
        const end = Date.now() + Number(values.minutes) * 60000;
        while (Date.now() < end) {
            samples.push({ at: Date.now(), rss: rssMiB(pid) });
            if (samples.length % 60 === 0) say(`${samples.length} s: RSS ${samples.at(-1).rss.toFixed(1)} MiB, ${gaps.missed} missed periods`);
            await sleep(1000);
        }
        measuring = false;
        stirring = false;
        clearInterval(linkTimer);
        await minerStirrer;
        const silentHealthy = healthy.filter((m) => (latest.get(m.deviceId) ?? 0) < end - PERIOD_MS * 1.5).length;
        const baseline = samples.slice(0, 30).reduce((s, x) => s + x.rss, 0) / Math.min(30, samples.length);
        const tail = samples.slice(-30).reduce((s, x) => s + x.rss, 0) / Math.min(30, samples.length);
        const peak = Math.max(...samples.map((x) => x.rss));
        await setup.agent.stop();
        setup.agent = null;
        const integrity = execFileSync('sqlite3', [path.join(setup.dataDir, 'devices.db'), 'PRAGMA integrity_check;'], { encoding: 'utf8' }).trim();

        const result = {
            miners: miners.length,
            healthy: healthy.length,
            minerFaulted: minerFaulted.length,
            linkFaulted: linkFaulted.length,
            windowMinutes: Number(values.minutes),
            healthyPublications: gaps.publications,
            healthyMissedPeriods: gaps.missed,
            healthySilentAtEnd: silentHealthy,
            healthyWorstGapMs: gaps.worst,
            rssMiBAfterWarmup: Number(baseline.toFixed(1)),
            rssMiBEnd: Number(tail.toFixed(1)),
            rssMiBPeak: Number(peak.toFixed(1)),
            rssGrowthPercent: Number((((tail - baseline) / baseline) * 100).toFixed(1)),
            integrityCheck: integrity,
            faultsApplied: counts,
        };
        if (values.json) console.log(JSON.stringify(result));
        else for (const [key, value] of Object.entries(result)) console.log(`${key.padEnd(24)} ${typeof value === 'object' ? JSON.stringify(value) : value}`);
        const failures = [];
        if (gaps.missed > 0 || silentHealthy > 0) failures.push('healthy devices missed periods');
        if (result.rssGrowthPercent > 10) failures.push('RSS grew by more than 10 %');
        if (integrity !== 'ok') failures.push('store integrity');
        if (failures.length) say(`soak failed: ${failures.join(', ')}`);
        return failures.length ? 1 : 0;
    } finally {
        await setup.agent?.stop();
        for (const shard of setup.shards ?? []) shard.child.kill('SIGTERM');
        await setup.cloud?.close();
        if (setup.dataDir) removeDir(setup.dataDir);
    }
}

process.exitCode = await main();
