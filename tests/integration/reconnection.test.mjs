// Miners that were away come back under management, with the host's real ARP table: a simulated
// miner in its own network namespace, joined to the host by a veth pair, whose link is down when
// the agent starts, and which later comes back at a new address after a power cycle. Also the
// scan command against it: the MAC column from the ARP table, and nothing but progress on
// standard error.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';

import {
    agentBinary, freePort, missingPrerequisite, prepareDataDir, removeDir, skipUnlessPresent, startAgent, waitFor,
} from './support/agent.mjs';
import { cloudArgs, registerAndStore, startCloud, storedDevice } from './support/cloud.mjs';
import { createMinerNamespace, destroyMinerNamespace, moveMiner, namespaceProblem } from './support/netns.mjs';

const skip = skipUnlessPresent(missingPrerequisite(), namespaceProblem());
const MAC = '02:56:54:52:41:08';
const RETRY_MS = 3000;

let cloud;
let miner;
let dataDir;
let agent;
let device;

const link = (state) => execFileSync('ip', ['-n', miner.ns, 'link', 'set', miner.minerSide, state]);
const publishedFrom = (ip) => cloud.publications({ channel: cloud.channelsOf(device.id).publish }).some((e) => e.data?.ip === ip);

before(async () => {
    if (skip) return;
    cloud = await startCloud();
    miner = await createMinerNamespace({ subnet: '10.231.8', mac: MAC });
    dataDir = prepareDataDir({
        config: { wsWriteTimeout: 1000, httpTimeout: 60000, requestTimeout: 500, retryConnectionTimeout: RETRY_MS, port: await freePort() },
    });
});

after(async () => {
    await agent?.stop();
    destroyMinerNamespace(miner);
    await cloud?.close();
    if (dataDir) removeDir(dataDir);
});

test('scan fills the MAC column from the ARP table and writes only progress to standard error', { skip }, () => {
    // The probe password is not the miner's: the miner itself tells no MAC.
    const scan = spawnSync(agentBinary, ['scan', miner.address, '--probe-password', 'not-the-one'], { encoding: 'utf8' });
    assert.equal(scan.status, 0, scan.stderr);
    assert.equal(scan.stdout.split('\t')[2], MAC);
    for (const trace of ['found!!!!!', 'end create address', 'outputString:', 'find mac']) {
        assert.ok(!scan.stderr.includes(trace), `${trace} in:\n${scan.stderr}`);
    }
});

test('a miner whose link is down at start is managed within one reconnection period once it is up', { skip }, async () => {
    device = await registerAndStore(cloud, dataDir, { address: miner.address, mac: MAC });
    link('down');
    agent = await startAgent(dataDir, { args: cloudArgs(cloud), env: { VETRA_TEST_TIME_SCALE: '0.05' } });
    await waitFor(() => /create NewDevice api  error/.test(agent.log()), { what: 'the failed first build' });
    // Nothing talks to the address meanwhile but the agent: the host's entry for it fails.
    await new Promise((resolve) => setTimeout(resolve, 10000));
    assert.ok(!publishedFrom(miner.address), 'published while the link was down');

    link('up');
    const up = Date.now();
    await waitFor(() => publishedFrom(miner.address), { what: 'publications once the link is up', timeoutMs: 4 * RETRY_MS });
    const took = Date.now() - up;
    console.log(`# managed ${took} ms after the link came up`);
    // One period to notice, a second for the rebuild and the first publication at most.
    assert.ok(took <= 2 * RETRY_MS + 2000, `managed after ${took} ms`);
    assert.match(agent.log(), new RegExp(`Device with ID ${device.id} with MAC: ${MAC} answers again at ${miner.address.replaceAll('.', '\\.')}`));
});

test('after a power cycle at a new address the miner is found there', { skip }, async () => {
    link('down');
    await new Promise((resolve) => setTimeout(resolve, 2000));
    link('up');
    // It boots with another address; its first traffic on the LAN teaches the host's table
    // (here one connection from the host stands in for it).
    const moved = await moveMiner(miner, 7);
    await waitFor(() => storedDevice(dataDir, device.id).ip === moved, { what: 'the new address stored', timeoutMs: 6 * RETRY_MS });
    // The restart waits for a collection still asking the old address to give up first.
    await waitFor(() => publishedFrom(moved), { what: 'publications from the new address', timeoutMs: 60000 });
    assert.match(agent.log(), new RegExp(`Device with ID ${device.id} with MAC: ${MAC} has new IP ${moved.replaceAll('.', '\\.')}`));
});
