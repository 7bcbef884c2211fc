// What the farm-scale benchmarks share: farmsim shards in processes of their own on runs of
// loopback addresses, and the CPU and memory figures of a process read from /proc.

import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { apiCommand } from '../../tools/farmsim/testing/clients.js';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export function addressAt(base, offset) {
    const [a, b, c, d] = base.split('.').map(Number);
    const value = ((a << 24) >>> 0) + (b << 16) + (c << 8) + d + offset;
    return [value >>> 24, (value >>> 16) & 255, (value >>> 8) & 255, value & 255].join('.');
}

// One farmsim process: resolves once it listens, with its miners ({address, mac}) and control URL.
// `args` go to its command line after the count and base, e.g. ['--family', 'vnish'].
export async function startFarmProcess({ count, base, args = [], logLimit = 20 }) {
    const child = spawn(process.execPath, [
        path.join(root, 'tools/farmsim/cli.js'), '--count', String(count), '--base', base,
        '--control-port', '0', '--log-limit', String(logLimit), ...args,
    ], { stdio: ['ignore', 'pipe', 'inherit'] });
    const miners = [];
    const lines = readline.createInterface({ input: child.stdout });
    const controlUrl = await new Promise((resolve, reject) => {
        child.once('exit', (code) => reject(new Error(`farmsim exited with ${code}`)));
        lines.on('line', (line) => {
            if (line.startsWith('control: ')) resolve(line.slice('control: '.length));
            else {
                const [address, ...rest] = line.split(' ');
                miners.push({ address, mac: rest.at(-1) });
            }
        });
    });
    return { child, miners, controlUrl };
}

// One farmsim process of one model on `shardSize` addresses from `base`.
export function startShard(base, shardSize, { models = 'Antminer S19j Pro', logLimit = 20 } = {}) {
    return startFarmProcess({ count: shardSize, base, args: ['--models', models], logLimit });
}

// Shards of at most 250 miners each, every shard on a /24 of its own from `base`.
export async function startShards(base, count, shardCount) {
    const shards = [];
    const per = Math.ceil(count / shardCount);
    for (let i = 0, offset = 0; i < shardCount; ++i, offset += 256 * Math.ceil(per / 250)) {
        const size = Math.min(per, count - i * per);
        shards.push(await startShard(addressAt(base, offset), size));
    }
    return shards;
}

// The farm's global request number: a request of our own, then its number in the log. The
// difference of two readings less one is what the farm served in between.
export async function requestCounter(shard) {
    const probe = shard.miners[0];
    await apiCommand(probe.address, 'version');
    const log = await (await fetch(`${shard.controlUrl}/miners/${probe.address}/requests`)).json();
    return log.at(-1).seq;
}

// User and system CPU seconds of a process (clock ticks of 10 ms).
export function cpuSeconds(pid) {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return { user: Number(fields[11]) / 100, system: Number(fields[12]) / 100 };
}

export function rssMiB(pid) {
    const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
    return Number(line.split(/\s+/)[1]) / 1024;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
