#!/usr/bin/env node
// The agent managing a farm of simulated stock Antminers (farmsim, in several processes) with
// the fake cloud as its cloud, at the default 5-second publish period, for a fixed window.
// Reports the agent's CPU time per publish period (and its system share), its RSS, missed
// periods (a publication later than 1.5 x the period after the device's previous one), requests
// per second served by the farm, and what the farm and the fake cloud themselves cost.
//
//   node bench/farm/run.mjs [--count 1000] [--seconds 60] [--shards 4] [--base 127.0.90.2]
//                           [--warmup-minutes 30] [--request-timeout-ms N] [--json]
// VETRA_BIN names the agent binary (default: build/release/src/cmd/vetrahub).

import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import {
    cpuSeconds, requestCounter, root, rssMiB, startShards,
} from '../support/farm-processes.mjs';

// The support module reads the binary's path when it loads.
process.env.VETRA_BIN ??= path.join(root, 'build/release/src/cmd/vetrahub');
const { freePort, prepareDataDir, removeDir, startAgent } = await import('../../tests/integration/support/agent.mjs');
const { cloudArgs, registerAndStore, startCloud } = await import('../../tests/integration/support/cloud.mjs');

const PERIOD_MS = 5000;

const { values } = parseArgs({
    options: {
        count: { type: 'string', default: '1000' },
        seconds: { type: 'string', default: '60' },
        shards: { type: 'string', default: '4' },
        base: { type: 'string', default: '127.0.90.2' },
        'warmup-minutes': { type: 'string', default: '30' },
        // The miner time-out in the agent's settings (default: the agent's own, 300 ms).
        'request-timeout-ms': { type: 'string' },
        // The REST report period in the settings row (httpTimeout); default: the agent's own.
        'report-seconds': { type: 'string' },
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

async function main() {
    const setup = { shards: [] };
    try {
        say(`farm: ${count} miners in ${shardCount} farmsim processes`);
        setup.shards = await startShards(values.base, count, shardCount);
        const miners = setup.shards.flatMap((s) => s.miners);

        setup.cloud = await startCloud();
        const config = { port: await freePort() };
        if (values['request-timeout-ms']) config.requestTimeout = Number(values['request-timeout-ms']);
        if (values['report-seconds']) config.httpTimeout = Number(values['report-seconds']) * 1000;
        setup.dataDir = prepareDataDir({ config });
        const devices = new Map();
        for (const miner of miners) {
            const { id } = await registerAndStore(setup.cloud, setup.dataDir, miner);
            devices.set(id, miner);
        }
        say(`registered ${devices.size} devices; starting ${binary}`);
        // The host's ARP table on a farm's LAN knows every miner: a device whose first build
        // failed is found again by its reconnection routine, as it would be there.
        const arpTable = path.join(setup.dataDir, 'arp-table.txt');
        writeFileSync(arpTable, miners.map((m) => `? (${m.address}) at ${m.mac.toLowerCase()} [ether] on lo\n`).join(''));
        const env = { VETRA_TEST_ARP_TABLE: arpTable };
        if (values['collection-arp-table']) {
            env.VETRA_TEST_PROC_NET_ARP = path.join(setup.dataDir, 'proc-net-arp.txt');
            writeFileSync(env.VETRA_TEST_PROC_NET_ARP,
                'IP address       HW type     Flags       HW address            Mask     Device\n' +
                miners.map((m) => `${m.address.padEnd(17)}0x1         0x2         ${m.mac.toLowerCase()}     *        lo\n`).join(''));
        }

        // Per device: the time of its latest publication, and the gaps seen in the window.
        const latest = new Map();
        let windowStart = Infinity;
        let windowEnd = Infinity;
        let missed = 0;
        let publications = 0;
        let reports = 0;
        let worstGap = 0;
        setup.cloud.log.onEvent((event) => {
            if (event.kind === 'report' && Date.now() >= windowStart && Date.now() <= windowEnd) reports += 1;
            if (event.kind !== 'publication' || !event.data?.mac) return;
            const now = Date.now();
            const device = Number(event.deviceId);
            const previous = latest.get(device);
            latest.set(device, now);
            if (now < windowStart || now > windowEnd || previous === undefined) return;
            publications += 1;
            const gap = now - previous;
            worstGap = Math.max(worstGap, gap);
            if (gap > PERIOD_MS * 1.5) missed += 1;
        });

        const started = Date.now();
        setup.agent = await startAgent(setup.dataDir, {
            args: cloudArgs(setup.cloud), env,
        });
        const pid = setup.agent.child.pid;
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
        while (latest.size < devices.size && Date.now() < warmupDeadline) {
            if (latest.size >= reported + 100) {
                reported = latest.size - (latest.size % 100);
                say(`${latest.size} devices publish after ${((Date.now() - started) / 1000).toFixed(0)} s`);
            }
            await new Promise((r) => setTimeout(r, 1000));
        }
        const warmupSeconds = (Date.now() - started) / 1000;
        // A farm the agent cannot bring up in time is still measured: the silent devices count
        // as missed periods.
        say(`${latest.size} of ${devices.size} devices publish after ${warmupSeconds.toFixed(1)} s; measuring ${windowMs / 1000} s`);
        // One full period so that every device's "previous publication" lies in steady state.
        await new Promise((r) => setTimeout(r, PERIOD_MS));

        const counters0 = await Promise.all(setup.shards.map(requestCounter));
        const cpu0 = cpuSeconds(pid);
        const farmCpu = () => setup.shards.reduce((sum, s) => {
            const c = cpuSeconds(s.child.pid);
            return sum + c.user + c.system;
        }, 0);
        const farm0 = farmCpu();
        const cloud0 = process.cpuUsage();
        windowStart = Date.now();
        windowEnd = windowStart + windowMs;
        let rssPeak = 0;
        while (Date.now() < windowEnd) {
            rssPeak = Math.max(rssPeak, rssMiB(pid));
            await new Promise((r) => setTimeout(r, 1000));
        }
        const cpu1 = cpuSeconds(pid);
        const farmSeconds = farmCpu() - farm0;
        const cloudUsage = process.cpuUsage(cloud0);
        const counters1 = await Promise.all(setup.shards.map(requestCounter));
        const elapsed = (Date.now() - windowStart) / 1000;
        // Devices that published not at all during the window missed every period of it.
        const silent = [...devices.keys()].filter((id) => (latest.get(id) ?? 0) < windowEnd - PERIOD_MS * 1.5).length;
        const requests = counters1.reduce((sum, c, i) => sum + (c - counters0[i] - 1), 0);
        const user = cpu1.user - cpu0.user;
        const system = cpu1.system - cpu0.system;
        const cpu = user + system;
        const result = {
            devices: devices.size,
            windowSeconds: Number(elapsed.toFixed(1)),
            warmupSeconds: Number(warmupSeconds.toFixed(1)),
            agentCpuPercentOfOneCore: Number(((cpu / elapsed) * 100).toFixed(1)),
            agentCpuSecondsPerPublishPeriod: Number(((cpu / elapsed) * (PERIOD_MS / 1000)).toFixed(3)),
            agentSystemCpuShare: Number((system / Math.max(cpu, 0.01)).toFixed(2)),
            agentRssMiBEnd: Number(rssMiB(pid).toFixed(1)),
            agentRssMiBPeak: Number(rssPeak.toFixed(1)),
            publications,
            missedPeriods: missed,
            silentDevices: silent,
            worstGapMs: worstGap,
            farmRequestsPerSecond: Number((requests / elapsed).toFixed(0)),
            // Every collection ends in a publication or a REST report: what one costs the miner.
            farmRequestsPerCollection: Number((requests / Math.max(publications + reports, 1)).toFixed(2)),
            agentCpuMicrosecondsPerFarmRequest: Number(((cpu / Math.max(requests, 1)) * 1e6).toFixed(0)),
            // What the simulated farm and the fake cloud (this process) took of the same machine.
            farmCpuPercentOfOneCore: Number(((farmSeconds / elapsed) * 100).toFixed(1)),
            cloudCpuPercentOfOneCore: Number(
                (((cloudUsage.user + cloudUsage.system) / 1e6 / elapsed) * 100).toFixed(1)),
        };
        if (values.json) {
            console.log(JSON.stringify(result));
        } else {
            for (const [key, value] of Object.entries(result)) console.log(`${key.padEnd(34)} ${value}`);
        }
        const failures = [];
        if (result.agentCpuPercentOfOneCore > 25) failures.push('CPU above 25 % of one core');
        if (result.agentRssMiBPeak > 150) failures.push('RSS above 150 MiB');
        if (missed > 0 || silent > 0) failures.push('missed periods');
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
