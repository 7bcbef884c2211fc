// The floor client (bench/floor) against the same farm and cloud as the agent, measured over a
// window of the same length: what the least client costs for the same exchanges.

import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { root, sleep } from '../support/farm-processes.mjs';
import { measureWindow, percentOfOneCore, pin, round } from './window.mjs';

const PERIOD_MS = 5000;

export function floorBinary() {
    return process.env.VETRA_FLOOR_BIN ?? path.join(root, 'build/release/bench/floor/bench_floor');
}

// devices: [{address, token}]; channel: the publish channel the agent uses.
export async function measureFloor({ dataDir, shards, cloud, devices, channel, payloadBytes, windowMs, cpus, say }) {
    const list = path.join(dataDir, 'floor-devices.txt');
    writeFileSync(list, devices.map((d) => `${d.address} ${d.token}\n`).join(''));
    const child = spawn(floorBinary(), [
        '--devices', list, '--cloud', cloud.realtimeUrl, '--ca-file', cloud.caFile,
        '--channel', channel, '--payload-bytes', String(payloadBytes), '--period-ms', String(PERIOD_MS),
    ], { stdio: ['ignore', 'pipe', 'inherit'] });
    // A binary that cannot start is an error of the run, which still stops the farm.
    const started = new Promise((resolve, reject) => {
        child.once('spawn', resolve);
        child.once('error', (error) => reject(new Error(`the floor (${floorBinary()}) did not start: ${error.message}`)));
    });
    const exited = new Promise((resolve) => {
        child.once('exit', resolve);
        child.once('error', resolve);
    });
    try {
        await started;
        pin(child.pid, cpus);
        const lines = readline.createInterface({ input: child.stdout });
        const up = await new Promise((resolve, reject) => {
            child.once('exit', (code) => reject(new Error(`the floor exited with ${code}`)));
            lines.on('line', (line) => {
                if (line.startsWith('links up')) resolve(line);
            });
        });
        say(`floor: ${up}`);
        // One period for every miner's first collection, so the window sees steady state.
        await sleep(PERIOD_MS * 2);

        let windowStart = Infinity;
        let windowEnd = Infinity;
        let publications = 0;
        const publishers = new Set();
        const stopListening = cloud.log.onEvent((event) => {
            if (event.kind !== 'publication' || event.data?.floor === undefined) return;
            const now = Date.now();
            if (now < windowStart || now > windowEnd) return;
            publications += 1;
            publishers.add(event.deviceId);
        });
        const window = await measureWindow({
            pid: child.pid, shards, windowMs,
            onStart: (start, end) => { windowStart = start; windowEnd = end; },
        });
        if (typeof stopListening === 'function') stopListening();
        return {
            floorCpuPercentOfOneCore: percentOfOneCore(window.cpu, window.elapsed),
            floorSystemCpuShare: round(window.system / Math.max(window.cpu, 0.01), 2),
            floorRssMiBEnd: round(window.rssEnd),
            floorPublications: publications,
            floorSilentDevices: devices.length - publishers.size,
            floorFarmRequestsPerCollection: round(window.requests / Math.max(publications, 1), 2),
            floorCpuMicrosecondsPerFarmRequest: round((window.cpu / Math.max(window.requests, 1)) * 1e6, 0),
            floorFarmCpuPercentOfOneCore: percentOfOneCore(window.farmSeconds, window.elapsed),
            floorCloudCpuPercentOfOneCore: percentOfOneCore(window.cloudSeconds, window.elapsed),
        };
    } finally {
        child.kill('SIGTERM');
        await exited;
    }
}
