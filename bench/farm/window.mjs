// What bench/farm measures of one client process (the agent or the floor) over a window: its
// CPU time and RSS, the requests the farm served meanwhile, and what the farm and the fake cloud
// (this process) took of the machine.

import { execFileSync } from 'node:child_process';
import { cpuSeconds, requestCounter, rssMiB, sleep } from '../support/farm-processes.mjs';

// Pins a process and all its threads (those it makes later inherit it) to a CPU list.
export function pin(pid, cpus) {
    if (cpus) execFileSync('taskset', ['-a', '-p', '-c', cpus, String(pid)], { stdio: 'ignore' });
}

// Measures `pid` for `windowMs`; `onStart` and `onEnd` learn the window's bounds (ms).
export async function measureWindow({ pid, shards, windowMs, onStart = () => {}, onEnd = () => {} }) {
    const counters0 = await Promise.all(shards.map(requestCounter));
    const cpu0 = cpuSeconds(pid);
    const farmCpu = () => shards.reduce((sum, s) => {
        const c = cpuSeconds(s.child.pid);
        return sum + c.user + c.system;
    }, 0);
    const farm0 = farmCpu();
    const cloud0 = process.cpuUsage();
    const start = Date.now();
    onStart(start, start + windowMs);
    let rssPeak = 0;
    while (Date.now() < start + windowMs) {
        rssPeak = Math.max(rssPeak, rssMiB(pid));
        await sleep(1000);
    }
    const cpu1 = cpuSeconds(pid);
    const farmSeconds = farmCpu() - farm0;
    const cloudUsage = process.cpuUsage(cloud0);
    const counters1 = await Promise.all(shards.map(requestCounter));
    const end = Date.now();
    onEnd(end);
    const elapsed = (end - start) / 1000;
    const user = cpu1.user - cpu0.user;
    const system = cpu1.system - cpu0.system;
    return {
        elapsed,
        cpu: user + system,
        system,
        rssEnd: rssMiB(pid),
        rssPeak,
        // The difference of two readings less our own probe is what the farm served.
        requests: counters1.reduce((sum, c, i) => sum + (c - counters0[i] - 1), 0),
        farmSeconds,
        cloudSeconds: (cloudUsage.user + cloudUsage.system) / 1e6,
    };
}

export const round = (value, digits = 1) => Number(value.toFixed(digits));
export const percentOfOneCore = (seconds, elapsed) => round((seconds / elapsed) * 100);
