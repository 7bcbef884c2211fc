// Address tracking with the host's real ARP table: a simulated miner in its own network
// namespace, joined to the host by a veth pair, moves to another address; the agent's
// availability check finds it by its MAC, stores the new address and restarts its context.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
    freePort, missingPrerequisite, prepareDataDir, removeDir, skipUnlessPresent, startAgent, waitFor,
} from './support/agent.mjs';
import { cloudArgs, registerAndStore, startCloud, storedDevice } from './support/cloud.mjs';
import { createMinerNamespace, destroyMinerNamespace, moveMiner, namespaceProblem } from './support/netns.mjs';

const skip = skipUnlessPresent(missingPrerequisite(), namespaceProblem());
const MAC = '02:56:54:52:41:02';

let cloud;
let miner;
let dataDir;
let agent;

before(async () => {
    if (skip) return;
    cloud = await startCloud();
    miner = await createMinerNamespace({ subnet: '10.231.7', mac: MAC });
    dataDir = prepareDataDir({
        config: { wsWriteTimeout: 500, httpTimeout: 60000, requestTimeout: 300, port: await freePort() },
    });
});

after(async () => {
    await agent?.stop();
    destroyMinerNamespace(miner);
    await cloud?.close();
    if (dataDir) removeDir(dataDir);
});

test('a miner that moves is found by its MAC, stored at its new address and restarted', { skip }, async () => {
    const device = await registerAndStore(cloud, dataDir, { address: miner.address, mac: MAC });
    // Availability every 3 s.
    agent = await startAgent(dataDir, { args: cloudArgs(cloud), env: { VETRA_TEST_TIME_SCALE: '0.01' } });
    const channel = cloud.channelsOf(device.id).publish;
    const from = (ip) => cloud.publications({ channel }).some((e) => e.data?.ip === ip);
    await waitFor(() => from('10.231.7.2'), { what: 'publications from the first address' });

    const moved = await moveMiner(miner, 3);
    await waitFor(() => storedDevice(dataDir, device.id).ip === moved, { what: 'the new address stored', timeoutMs: 60000 });
    await waitFor(() => from(moved), { what: 'publications from the new address', timeoutMs: 60000 });
    const log = agent.log();
    assert.match(log, new RegExp(`Device with ID ${device.id} with MAC: ${MAC} has new IP ${moved}`));
    assert.match(log, new RegExp(`Restarting device 2 Mac: with ID ${device.id} with Ip: ${moved}`));
    assert.match(log, /checkDeviceAvailability defer/);
});
