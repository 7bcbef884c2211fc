#!/usr/bin/env node
// bench_driver against a live simulated stock miner (tools/farmsim): the driver core's
// collections through its own transports (three API connections, the Digest pages on the kept
// web connection), with their CPU time, allocations and system calls per collection; then the
// three web pages alone through curl (the agent's) and through a small Beast client. Run it in
// a network namespace of its own (the miner binds 127.0.95.2:4028 and :80).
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
    const common = ['--miner', miner.address, '--collections', values.collections, '--traced', values.traced];
    // Whole collections, then their three web pages alone through each web transport.
    for (const extra of [[], ['--web', 'curl'], ['--web', 'beast']]) {
        process.stdout.write(execFileSync(binary, [...common, ...extra], { encoding: 'utf8' }));
    }
} finally {
    shard.child.kill('SIGTERM');
}
