// The real-time protocol the agent speaks at its defaults: against a cloud whose server speaks
// only v1, and one that speaks only v2, a managed miner's state is published all the same, and
// the version found first is kept for every later connection of the process.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startFakeCloud } from '../../tools/fakecloud/index.js';
import { startFarm } from '../../tools/farmsim/index.js';
import { freePort, missingPrerequisite, prepareDataDir, removeDir, startAgent, waitFor } from './support/agent.mjs';
import { API_TOKEN, cloudArgs, registerAndStore } from './support/cloud.mjs';

const skip = missingPrerequisite();

for (const [served, base] of [['v1', '127.0.73.2'], ['v2', '127.0.74.2']]) {
    describe(`a cloud that speaks real-time protocol ${served} only`, { skip }, () => {
        let cloud, farm, dir, agent, device;

        before(async () => {
            cloud = await startFakeCloud({ port: 0, tls: true, tokens: { [API_TOKEN]: 'Integration Farm' }, protocols: served });
            farm = await startFarm({ count: 1, base, models: ['Antminer S19j Pro'], controlPort: null });
            dir = prepareDataDir({ config: { wsWriteTimeout: 500, httpTimeout: 60000, requestTimeout: 1000, port: await freePort() } });
            device = await registerAndStore(cloud, dir, farm.list()[0]);
            agent = await startAgent(dir, { args: cloudArgs(cloud), env: { VETRA_TEST_TIME_SCALE: '0.01' } });
        });
        after(async () => {
            await agent?.stop();
            await farm?.close();
            await cloud?.close();
            if (dir) removeDir(dir);
        });

        test('the agent at its defaults publishes the miner\'s state', async () => {
            const channel = cloud.channelsOf(device.id).publish;
            await waitFor(() => cloud.publications({ channel }).filter((e) => e.data?.mac).length >= 3, {
                what: `publications over ${served}`,
            });
            const connections = cloud.connections().filter((c) => c.connected);
            assert.ok(connections.length >= 2, 'publish and command connections');
            assert.ok(connections.every((c) => c.protocol === served));
            assert.ok(cloud.publications({ channel }).every((e) => e.protocol === served));
            // Only connects made before the first success can have tried v2 on a v1 server.
            const refused = cloud.events('connect-refused');
            assert.ok(refused.length <= (served === 'v1' ? 2 : 0), `${refused.length} refused connects`);
        });
    });
}
