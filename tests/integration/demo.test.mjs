// The demo as a user runs it: every family of the simulated farm registered and publishing, the
// console reachable on this machine, and Ctrl-C leaving nothing behind.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { FAMILIES } from '../../tools/farmsim/index.js';
import { agentBinary, missingPrerequisite, root, waitFor } from './support/agent.mjs';

const problem = missingPrerequisite();
const skip = process.env.CI ? false : problem;

function get(url) {
    return new Promise((resolve, reject) => {
        http.get(url, { agent: false }, (res) => {
            let body = '';
            res.setEncoding('utf8');
            res.on('data', (d) => (body += d));
            res.on('end', () => resolve({ status: res.statusCode, body }));
        }).on('error', reject);
    });
}

test('the demo manages a farm of every family and stops on Ctrl-C', { skip }, async () => {
    assert.equal(problem, false);
    const families = Object.keys(FAMILIES);
    const demo = spawn(process.execPath, [
        path.join(root, 'tools/demo/demo.mjs'), '--agent', agentBinary,
        '--count', String(2 * families.length), '--port', '0', '--no-open', '--report-every', '1',
    ], { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    demo.stdout.on('data', (d) => (output += d));
    demo.stderr.on('data', (d) => (output += d));
    const exited = new Promise((resolve) => demo.on('exit', (code) => resolve(code)));
    try {
        await waitFor(() => /every miner managed/.test(output) || demo.exitCode !== null, { timeoutMs: 120000, what: 'the farm to be managed' });
        assert.match(output, new RegExp(`Registered ${2 * families.length} of ${2 * families.length} miners`), output);
        for (const family of families) assert.match(output, new RegExp(`\\b${family}: 2\\b`), output);

        const console = /Console: (http:\/\/127\.0\.0\.1:\d+\/)/.exec(output)?.[1];
        const list = await get(`${console}api/v1/devices/list`);
        assert.equal(JSON.parse(list.body).result.devices.length, 2 * families.length);
        assert.equal((await get(`${console}miners`)).status, 200);

        const dataDir = /The agent's store and log: (\S+)/.exec(output)?.[1];
        assert.ok(dataDir && existsSync(path.join(dataDir, 'devices.db')), output);
        demo.kill('SIGINT');
        assert.equal(await exited, 0, output);
        // The farm side removes the directory only once the agent has ended.
        assert.ok(!existsSync(dataDir));
    } finally {
        if (demo.exitCode === null) demo.kill('SIGKILL');
    }
});
