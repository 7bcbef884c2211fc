#!/usr/bin/env node
// The agent managing a farm of simulated stock Antminers (farmsim, in several processes) with
// the fake cloud as its cloud, at the default 5-second publish period, for a fixed window that
// holds at least one REST report round. Reports the agent's CPU time per publish period (and its
// system share), its RSS, missed periods (a publication later than 1.5 x the period after the
// device's previous one), requests per second served by the farm, and what the farm and the
// fake cloud themselves cost. With --floor, the floor client (bench/floor) then does the same
// exchanges against the same farm and cloud for a window of the same length, and the two are
// set side by side.
//
//   node bench/farm/run.mjs [--count 1000] [--seconds 60] [--shards 4] [--base 127.0.90.2]
//                           [--warmup-minutes 30] [--request-timeout-ms N] [--report-seconds 60]
//                           [--floor] [--cpus LIST] [--peer-cpus LIST] [--json]
// VETRA_BIN names the agent binary (default: build/release/src/cmd/vetrahub), VETRA_FLOOR_BIN
// the floor client (default: build/release/bench/floor/bench_floor).

import { statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { root, sleep, startShards } from '../support/farm-processes.mjs';
import { measureFloor } from './floor.mjs';
import { measureWindow, percentOfOneCore, pin, round } from './window.mjs';

// The support module reads the binary's path when it loads.
process.env.VETRA_BIN ??= path.join(root, 'build/release/src/cmd/vetrahub');
const { freePort, prepareDataDir, removeDir, startAgent } = await import('../../tests/integration/support/agent.mjs');
const { API_TOKEN, cloudArgs, registerAndStore, startCloud } = await import('../../tests/integration/support/cloud.mjs');

const PERIOD_MS = 5000;
// The log the agent keeps at its default rotation: the file in use and three rotated ones of
// 50 MiB of lines each (compressed, they hold the same lines); counted without the file in use.
const KEPT_LOG_BYTES = 3 * 50 * 1024 * 1024;

const logBytes = (dataDir) => {
    try {
        return statSync(path.join(dataDir, 'vetrahub.log')).size;
    } catch {
        return 0;
    }
};

const { values } = parseArgs({
    options: {
        count: { type: 'string', default: '1000' },
        seconds: { type: 'string', default: '60' },
        shards: { type: 'string', default: '4' },
        base: { type: 'string', default: '127.0.90.2' },
        'warmup-minutes': { type: 'string', default: '30' },
        // The miner time-out in the agent's settings (default: the agent's own, 300 ms).
        'request-timeout-ms': { type: 'string' },
        // The REST report period in the agent's settings (httpTimeout; the agent's own is 300 s),
        // short enough for the window to hold a report round. Each round is one more collection
        // of every device, so the CPU figure holds (window / period) rounds more than it would
        // at the agent's own period.
        'report-seconds': { type: 'string', default: '60' },
        floor: { type: 'boolean', default: false },
        // CPU lists (taskset) for the agent and the floor, and for the farm and the fake cloud.
        cpus: { type: 'string' },
        'peer-cpus': { type: 'string' },
        json: { type: 'boolean', default: false },
        // The collections' MAC look-ups see the miners in the host's table too
        // (VETRA_TEST_PROC_NET_ARP); without it they read the real, empty one.
        'collection-arp-table': { type: 'boolean', default: false },
    },
});
const count = Number(values.count);
const windowMs = Number(values.seconds) * 1000;
const shardCount = Math.max(1, Math.min(Number(values.shards), count));
const binary = process.env.VETRA_BIN;
const say = (text) => process.stderr.write(`${text}\n`);

function agentEnvironment(dataDir, miners) {
    // The host's ARP table on a farm's LAN knows every miner: a device whose first build
    // failed is found again by its reconnection routine, as it would be there.
    const arpTable = path.join(dataDir, 'arp-table.txt');
    writeFileSync(arpTable, miners.map((m) => `? (${m.address}) at ${m.mac.toLowerCase()} [ether] on lo\n`).join(''));
    const env = { VETRA_TEST_ARP_TABLE: arpTable };
    if (values['collection-arp-table']) {
        env.VETRA_TEST_PROC_NET_ARP = path.join(dataDir, 'proc-net-arp.txt');
        writeFileSync(env.VETRA_TEST_PROC_NET_ARP,
            'IP address       HW type     Flags       HW address            Mask     Device\n' +
            miners.map((m) => `${m.address.padEnd(17)}0x1         0x2         ${m.mac.toLowerCase()}     *        lo\n`).join(''));
    }
    return env;
}

// Per device: its latest publication; in the window, the gaps, the reports and the payload size.
function watchAgent(cloud) {
    const seen = {
        latest: new Map(), first: new Map(), firstReport: new Map(), windowStart: Infinity, windowEnd: Infinity,
        missed: 0, publications: 0, reports: 0, reporters: new Set(), worstGap: 0, payloadBytes: 0,
    };
    const inWindow = (now) => now >= seen.windowStart && now <= seen.windowEnd;
    cloud.log.onEvent((event) => {
        const now = Date.now();
        if (event.kind === 'report' && inWindow(now)) {
            seen.reports += 1;
            seen.reporters.add(event.deviceId);
            if (!seen.firstReport.has(Number(event.deviceId))) seen.firstReport.set(Number(event.deviceId), now);
        }
        if (event.kind !== 'publication' || !event.data?.mac) return;
        const device = Number(event.deviceId);
        const previous = seen.latest.get(device);
        seen.latest.set(device, now);
        if (!seen.first.has(device)) seen.first.set(device, now);
        if (!inWindow(now) || previous === undefined) return;
        seen.publications += 1;
        seen.payloadBytes += event.raw?.length ?? 0;
        const gap = now - previous;
        seen.worstGap = Math.max(seen.worstGap, gap);
        if (gap > PERIOD_MS * 1.5) seen.missed += 1;
    });
    return seen;
}

// The span of the window's first report round (first to last device's first report in it) and
// that of the devices' first publications: the devices started over some seconds and report on
// the same stagger, so what the round spans beyond it is its reports waiting for their turn.
function spanSeconds(times) {
    const values = [...times];
    return values.length ? round((Math.max(...values) - Math.min(...values)) / 1000) : null;
}

async function measureAgent(setup, devices) {
    const seen = watchAgent(setup.cloud);
    const started = Date.now();
    setup.agent = await startAgent(setup.dataDir, {
        args: cloudArgs(setup.cloud), env: agentEnvironment(setup.dataDir, [...devices.values()]),
    });
    const pid = setup.agent.child.pid;
    pin(pid, values.cpus);
    // An agent that dies under the load is a finding of its own, not a figure.
    setup.agent.exited.then(({ code, signal }) => {
        if (setup.stopping) return;
        say(`the agent exited during the run (code ${code}, signal ${signal}); its last output:`);
        say(setup.agent.output().split('\n').slice(-40).join('\n'));
        for (const shard of setup.shards) shard.child.kill('SIGTERM');
        process.exit(1);
    });
    const warmupDeadline = started + Number(values['warmup-minutes']) * 60000;
    let reported = 0;
    while (seen.latest.size < devices.size && Date.now() < warmupDeadline) {
        if (seen.latest.size >= reported + 100) {
            reported = seen.latest.size - (seen.latest.size % 100);
            say(`${seen.latest.size} devices publish after ${((Date.now() - started) / 1000).toFixed(0)} s`);
        }
        await sleep(1000);
    }
    const warmupSeconds = (Date.now() - started) / 1000;
    // A farm the agent cannot bring up in time is still measured: the silent devices count
    // as missed periods.
    say(`${seen.latest.size} of ${devices.size} devices publish after ${warmupSeconds.toFixed(1)} s; measuring ${windowMs / 1000} s`);
    // One full period so that every device's "previous publication" lies in steady state.
    await sleep(PERIOD_MS);

    const window = await measureWindow({
        pid, shards: setup.shards, windowMs,
        onStart: (start, end) => { seen.windowStart = start; seen.windowEnd = end; seen.logBytesAtStart = logBytes(setup.dataDir); },
    });
    const { elapsed, cpu } = window;
    // What the healthy farm writes to the log in steady state (the window holds no rotation at
    // this rate), and how long the kept files then reach back.
    const logBytesPerHour = Math.max(logBytes(setup.dataDir) - seen.logBytesAtStart, 0) / elapsed * 3600;
    // Devices that published not at all during the window missed every period of it.
    const silent = [...devices.keys()].filter((id) => (seen.latest.get(id) ?? 0) < seen.windowEnd - PERIOD_MS * 1.5).length;
    return {
        devices: devices.size,
        windowSeconds: round(elapsed),
        warmupSeconds: round(warmupSeconds),
        agentCpuPercentOfOneCore: percentOfOneCore(cpu, elapsed),
        agentCpuSecondsPerPublishPeriod: round((cpu / elapsed) * (PERIOD_MS / 1000), 3),
        agentSystemCpuShare: round(window.system / Math.max(cpu, 0.01), 2),
        agentRssMiBEnd: round(window.rssEnd),
        agentRssMiBPeak: round(window.rssPeak),
        publications: seen.publications,
        missedPeriods: seen.missed,
        silentDevices: silent,
        worstGapMs: seen.worstGap,
        // The REST reports the window holds, and the devices they came from (a whole round:
        // every device).
        reportSeconds: Number(values['report-seconds']),
        reportsInWindow: seen.reports,
        devicesReportingInWindow: seen.reporters.size,
        reportRoundSeconds: spanSeconds(seen.firstReport.values()),
        firstPublicationsSeconds: spanSeconds(seen.first.values()),
        payloadBytes: Math.round(seen.payloadBytes / Math.max(seen.publications, 1)),
        logBytesPerHour: Math.round(logBytesPerHour),
        logHoursKept: logBytesPerHour > 0 ? round(KEPT_LOG_BYTES / logBytesPerHour) : null,
        farmRequestsPerSecond: round(window.requests / elapsed, 0),
        // Every collection ends in a publication or a REST report: what one costs the miner.
        farmRequestsPerCollection: round(window.requests / Math.max(seen.publications + seen.reports, 1), 2),
        agentCpuMicrosecondsPerFarmRequest: round((cpu / Math.max(window.requests, 1)) * 1e6, 0),
        // What the simulated farm and the fake cloud (this process) took of the same machine.
        farmCpuPercentOfOneCore: percentOfOneCore(window.farmSeconds, elapsed),
        cloudCpuPercentOfOneCore: percentOfOneCore(window.cloudSeconds, elapsed),
    };
}

async function main() {
    const setup = { shards: [] };
    try {
        pin(process.pid, values['peer-cpus']);
        say(`farm: ${count} miners in ${shardCount} farmsim processes`);
        setup.shards = await startShards(values.base, count, shardCount);
        for (const shard of setup.shards) pin(shard.child.pid, values['peer-cpus']);
        const miners = setup.shards.flatMap((s) => s.miners);

        setup.cloud = await startCloud();
        const config = { port: await freePort(), httpTimeout: Number(values['report-seconds']) * 1000 };
        if (values['request-timeout-ms']) config.requestTimeout = Number(values['request-timeout-ms']);
        setup.dataDir = prepareDataDir({ config });
        const devices = new Map();
        const tokens = [];
        for (const miner of miners) {
            const { id, token } = await registerAndStore(setup.cloud, setup.dataDir, miner);
            devices.set(id, miner);
            tokens.push({ address: miner.address, token });
        }
        say(`registered ${devices.size} devices; starting ${binary}`);
        const result = await measureAgent(setup, devices);
        if (values.floor) {
            setup.stopping = true;
            await setup.agent.stop();
            setup.agent = null;
            say(`floor: the same ${count} miners, a window of ${windowMs / 1000} s`);
            Object.assign(result, await measureFloor({
                dataDir: setup.dataDir, shards: setup.shards, cloud: setup.cloud, devices: tokens,
                channel: `public:miners#${API_TOKEN}`, payloadBytes: result.payloadBytes || 5000,
                windowMs, cpus: values.cpus, say,
            }));
            result.agentToFloorRatio = round(result.agentCpuPercentOfOneCore / Math.max(result.floorCpuPercentOfOneCore, 0.1), 2);
        }
        if (values.cpus) result.cpus = values.cpus;
        if (values.json) {
            console.log(JSON.stringify(result));
        } else {
            for (const [key, value] of Object.entries(result)) console.log(`${key.padEnd(36)} ${value}`);
        }
        if (result.devicesReportingInWindow < result.devices) {
            say(`the window holds reports of ${result.devicesReportingInWindow} of ${result.devices} devices: not a whole report round`);
        }
        const failures = [];
        if (result.agentCpuPercentOfOneCore > 15) failures.push('CPU above 15 % of one core');
        if (result.agentRssMiBPeak > 120) failures.push('RSS above 120 MiB');
        if (result.agentToFloorRatio > 2) failures.push('CPU above twice the floor\'s');
        if (result.missedPeriods > 0 || result.silentDevices > 0) failures.push('missed periods');
        if (failures.length) say(`target missed: ${failures.join(', ')}`);
        return failures.length ? 1 : 0;
    } finally {
        setup.stopping = true;
        await setup.agent?.stop();
        for (const shard of setup.shards) shard.child.kill('SIGTERM');
        await setup.cloud?.close();
        if (setup.dataDir && !process.env.VETRA_BENCH_KEEP) removeDir(setup.dataDir);
        else if (setup.dataDir) say(`data directory kept: ${setup.dataDir}`);
    }
}

process.exitCode = await main();
