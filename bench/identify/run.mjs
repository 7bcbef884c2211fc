#!/usr/bin/env node
// `vetrahub scan` over a /22 of loopback with simulated miners inside: the port scan, then the
// identification of every responder (model, MAC, firmware). Reports wall time, the agent's own
// CPU time (from its closing "scan:" line) and the requests the farm served per miner.
//
//   node bench/identify/run.mjs [--block 127.0.100.0/22] [--miners 400] [--families stock]
//                               [--rounds 3] [--empty-runs 10] [--json]
// --families takes a comma-separated list (stock, vnish, ...): the miners are split evenly
// between them, one farmsim process each. VETRA_BIN names the agent (default: the release build).
// Before the farm starts, --empty-runs scans of a /30 with nobody in it give the program's own
// cost of starting and ending (the median's share of every identify round).
// Exits 1 when a miner is not identified or the target (≤ 1 s wall, ≤ 0.4 s agent CPU) is missed.

import { spawn } from 'node:child_process';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';
import { addressAt, requestCounter, startFarmProcess } from '../support/farm-processes.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const binary = process.env.VETRA_BIN ?? path.join(root, 'build/release/src/cmd/vetrahub');
const say = (text) => process.stderr.write(`${text}\n`);

const { values } = parseArgs({
    options: {
        block: { type: 'string', default: '127.0.100.0/22' },
        miners: { type: 'string', default: '400' },
        families: { type: 'string', default: 'stock' },
        rounds: { type: 'string', default: '3' },
        'empty-runs': { type: 'string', default: '10' },
        json: { type: 'boolean', default: false },
    },
});
const minerCount = Number(values.miners);
const families = values.families.split(',').map((f) => f.trim()).filter(Boolean);
const rounds = Math.max(1, Number(values.rounds));

// LuxOS miners have no web password to set; every other family's is the probe password.
const startFarm = (family, base, count) => startFarmProcess({
    count, base, args: ['--family', family, ...(family === 'luxos' ? [] : ['--password', 'root'])],
});

function runScan(block = values.block) {
    return new Promise((resolve, reject) => {
        const started = process.hrtime.bigint();
        const child = spawn(binary, ['scan', block, '--probe-password', 'root'],
            { stdio: ['ignore', 'pipe', 'pipe'] });
        let out = '';
        let err = '';
        child.stdout.on('data', (chunk) => (out += chunk));
        child.stderr.on('data', (chunk) => (err += chunk));
        child.once('error', reject);
        child.once('exit', (code) => {
            const wall = Number(process.hrtime.bigint() - started) / 1e9;
            const cpu = /scan: [\d.]+ s wall, ([\d.]+) s CPU/.exec(err);
            if (code !== 0 || !cpu) {
                reject(new Error(`scan failed (${code}): ${err.slice(-400)}`));
                return;
            }
            const identified = out.split('\n').filter((line) => line.includes('\t')).length;
            resolve({ wall, cpu: Number(cpu[1]), identified });
        });
    });
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

async function main() {
    const farms = [];
    try {
        const empty = [];
        for (let run = 0; run < Number(values['empty-runs']); ++run) empty.push((await runScan('127.0.200.0/30')).cpu);
        if (empty.length) say(`empty scan: ${empty.map((cpu) => cpu.toFixed(3)).join(', ')} s agent CPU`);
        // Miners from the second address of the block on, each family after the previous one's
        // last miner (a farm skips the .0 and .255 addresses it would otherwise take).
        let next = addressAt(values.block.split('/')[0], 1);
        const per = Math.ceil(minerCount / families.length);
        for (let i = 0; i < families.length; ++i) {
            const count = Math.min(per, minerCount - i * per);
            const farm = await startFarm(families[i], next, count);
            farms.push(farm);
            next = addressAt(farm.miners.at(-1).address, 1);
        }
        say(`farm: ${minerCount} miners (${families.join(', ')}) in ${values.block}`);
        const runs = [];
        for (let round = 0; round < rounds; ++round) {
            const before = await Promise.all(farms.map(requestCounter));
            const run = await runScan();
            const after = await Promise.all(farms.map(requestCounter));
            run.requests = after.reduce((sum, c, i) => sum + (c - before[i] - 1), 0);
            say(`round ${round + 1}: ${run.wall.toFixed(3)} s wall, ${run.cpu.toFixed(3)} s agent CPU, ` +
                `${run.identified} identified, ${run.requests} requests`);
            runs.push(run);
        }
        const result = {
            miners: minerCount,
            families: families.join(','),
            rounds,
            wallSecondsMedian: Number(median(runs.map((r) => r.wall)).toFixed(3)),
            agentCpuSecondsMedian: Number(median(runs.map((r) => r.cpu)).toFixed(3)),
            emptyScanCpuSecondsMedian: empty.length ? Number(median(empty).toFixed(3)) : null,
            identifiedMin: Math.min(...runs.map((r) => r.identified)),
            // Connections that reached a miner (API exchanges and web requests) per miner.
            farmRequestsPerMiner: Number((median(runs.map((r) => r.requests)) / minerCount).toFixed(2)),
        };
        if (values.json) console.log(JSON.stringify(result));
        else for (const [key, value] of Object.entries(result)) console.log(`${key.padEnd(24)} ${value}`);
        const failures = [];
        if (result.identifiedMin < minerCount) failures.push('miners not identified');
        if (result.wallSecondsMedian > 1) failures.push('wall time above 1 s');
        if (result.agentCpuSecondsMedian > 0.4) failures.push('agent CPU above 0.4 s');
        if (failures.length) say(`target missed: ${failures.join(', ')}`);
        return failures.length ? 1 : 0;
    } finally {
        for (const farm of farms) farm.child.kill('SIGTERM');
    }
}

process.exitCode = await main();
