#!/usr/bin/env node
// bench_driver against a live simulated stock miner (tools/farmsim): the driver core's
// collections through its own transports (three API connections, the Digest pages on the kept
// web connection), with their CPU time, allocations and system calls per collection. Run it in a
// network namespace of its own (the miner binds 127.0.95.2:4028 and :80).
//
//   node bench/driver/run.mjs [--collections 2000] [--traced 200]
// VETRA_DRIVER_BIN names the bench (default: build/release/bench/driver/bench_driver).

import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { root, startShard } from '../support/farm-processes.mjs';

const { values } = parseArgs({
    options: {
        collections: { type: 'string', default: '2000' },
        traced: { type: 'string', default: '200' },
    },
});
const binary = process.env.VETRA_DRIVER_BIN ?? path.join(root, 'build/release/bench/driver/bench_driver');

const shard = await startShard('127.0.95.2', 1);
try {
    const [miner] = shard.miners;
    const output = execFileSync(binary, [
        '--miner', miner.address, '--collections', values.collections, '--traced', values.traced,
    ], { encoding: 'utf8' });
    process.stdout.write(output);
} finally {
    shard.child.kill('SIGTERM');
}
