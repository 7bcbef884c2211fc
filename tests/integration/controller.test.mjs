// The device controller of the real agent against simulated miners (farmsim) and the fake
// cloud: publication and REST report periods, commands with their exact replies, the
// credential check, and a miner that is off at start. Periods are short through the settings
// row; the fixed waits through VETRA_TEST_TIME_SCALE.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { startFarm } from '../../tools/farmsim/index.js';
import {
    freePort, missingPrerequisite, prepareDataDir, removeDir, skipUnlessPresent, startAgent, waitFor,
} from './support/agent.mjs';
import { cloudArgs, registerAndStore, startCloud, storeDevice, storedDevice } from './support/cloud.mjs';
import { commandsReady, payloads, sendCommand } from './support/commands.mjs';

const PERIODS = {
    wsWriteTimeout: 500,
    httpTimeout: 1500,
    passwordVerificationTimeout: 1000,
    retryConnectionTimeout: 500,
    requestTimeout: 1000,
};
const TEST_ENV = { VETRA_TEST_TIME_SCALE: '0.01' };
const skip = skipUnlessPresent(missingPrerequisite());

async function setUp({ count, base, env = {} }) {
    const cloud = await startCloud();
    const farm = await startFarm({ count, base, models: ['Antminer S19j Pro'], controlPort: null });
    const dataDir = prepareDataDir({ config: { ...PERIODS, port: await freePort() } });
    const devices = [];
    for (const miner of farm.list()) {
        devices.push({ miner, ...(await registerAndStore(cloud, dataDir, miner)) });
    }
    return { cloud, farm, dataDir, devices, env: { ...TEST_ENV, ...env } };
}

async function tearDown(setup) {
    await setup?.agent?.stop();
    await setup?.farm?.close();
    await setup?.cloud?.close();
    if (setup?.dataDir) removeDir(setup.dataDir);
}

describe('a running device', { skip }, () => {
    let setup;
    before(async () => {
        setup = await setUp({ count: 4, base: '127.0.70.2' });
        setup.agent = await startAgent(setup.dataDir, { args: cloudArgs(setup.cloud), env: setup.env });
    });
    after(() => tearDown(setup));

    test('publishes its payload on its token channel every period and reports it by PATCH', async () => {
        const { cloud, devices } = setup;
        const [device] = devices;
        const channel = cloud.channelsOf(device.id).publish;
        assert.equal(channel, `public:miners#${'3d6f0a1b-2c4d-4e5f-8a9b-0c1d2e3f4a5b'}`);
        await waitFor(() => payloads(cloud, device).length >= 6, { what: 'six publications' });
        const seen = payloads(cloud, device);
        assert.equal(seen[0].data.id, device.id);
        assert.equal(seen[0].data.mac.toLowerCase(), device.miner.mac.toLowerCase());
        assert.equal(seen[0].data.ip, device.miner.address);
        const gaps = seen.slice(1).map((e, i) => Date.parse(e.at) - Date.parse(seen[i].at));
        for (const gap of gaps) assert.ok(gap < PERIODS.wsWriteTimeout * 1.5 + 200, `publication gap ${gap} ms`);

        await waitFor(() => cloud.reports(device.id).length >= 3, { what: 'three PATCH reports' });
        const reports = cloud.events('report', { deviceId: device.id });
        assert.equal(reports[0].body.id, device.id);
        // The reports keep the ticker's schedule, so one slow collection can shorten a single
        // gap; two gaps together still span well over two publish periods.
        const twoGaps = Date.parse(reports[2].at) - Date.parse(reports[0].at);
        assert.ok(twoGaps >= PERIODS.httpTimeout * 2 * 0.6, `two report gaps ${twoGaps} ms`);
    });

    test('a pushed command reaches the miner and its exact reply comes back', async () => {
        const { cloud, farm, devices, dataDir } = setup;
        const device = devices[1];
        await commandsReady(setup.cloud, setup.agent, device);

        const command = (action, config, check) => sendCommand(cloud, device, action, config, { check });

        await command('led_on', {}, () => assert.equal(farm.get(device.miner.id).led, true));
        await command('reboot', {}, () =>
            assert.ok(farm.requests(device.miner.id).some((r) => r.path === '/cgi-bin/reboot.cgi')),
        );
        await command('change_password', { current: 'root', new: 'n3w-secret', confirm: 'n3w-secret' }, () => {
            assert.equal(farm.get(device.miner.id).password, 'n3w-secret');
            assert.equal(storedDevice(dataDir, device.id).password, 'n3w-secret');
        });
        const moved = '127.0.70.40';
        await command(
            'change_network_config',
            { protocol: 'static', ip: moved, mask: '255.0.0.0', gateway: '127.0.0.1', dnsservers: '127.0.0.1' },
            () => assert.equal(storedDevice(dataDir, device.id).ip, moved),
        );
        // The restarted context publishes from the new address.
        await waitFor(() => payloads(cloud, device).some((e) => e.data.ip === moved), {
            what: 'a publication from the new address',
        });
    });

    test('change_miner_config and change_password from the cloud; later reads use the new password', async () => {
        const { cloud, farm, devices, dataDir } = setup;
        const device = devices[3];
        const id = device.miner.id;
        await commandsReady(setup.cloud, setup.agent, device);
        const command = (action, config, check) => sendCommand(cloud, device, action, config, { check });

        const pools = [1, 2, 3, 4].map((n) => ({ url: `stratum+tcp://e2e${n}.example:3333`, user: `e2e.w${n}`, pass: `p${n}` }));
        await command('change_miner_config', { pools }, () => assert.deepEqual(farm.get(id).pools, pools.slice(0, 3)));
        const [poolsBody] = farm.requests(id).filter((r) => r.path === '/cgi-bin/set_miner_conf.cgi' && r.status === 200).map((r) => r.body);
        assert.equal(
            poolsBody,
            '{"pools":[{"pass":"p1","url":"stratum+tcp://e2e1.example:3333","user":"e2e.w1"},' +
                '{"pass":"p2","url":"stratum+tcp://e2e2.example:3333","user":"e2e.w2"},' +
                '{"pass":"p3","url":"stratum+tcp://e2e3.example:3333","user":"e2e.w3"}],"version":"4"}',
        );

        await command('change_password', { current: 'root', new: 'e2e-secret', confirm: 'e2e-secret' }, () => {
            assert.equal(farm.get(id).password, 'e2e-secret');
            assert.equal(storedDevice(dataDir, device.id).password, 'e2e-secret');
        });
        const changedAt = farm.requests(id).at(-1).seq;
        const networkPageReadSince = (seq) =>
            farm.requests(id, { since: seq }).some((r) => r.path === '/cgi-bin/get_network_info.cgi' && r.status === 200);
        // The next collections read the digest-protected pages with the new password: the MAC
        // comes from the network page, and the pools from the miner API.
        await waitFor(
            () => networkPageReadSince(changedAt),
            { what: 'a network page read with the new password' },
        );
        // A collection already under way when the password changed may still publish what the old
        // password could read (MAC "unknown"); the ones after it carry the MAC from the network page.
        const mac = device.miner.mac.toLowerCase();
        await waitFor(
            () => {
                const latest = payloads(cloud, device).at(-1);
                return latest?.data.pools?.[0]?.url === pools[0].url && latest.data.mac.toLowerCase() === mac;
            },
            { what: 'a publication with the new pools and the MAC read with the new password' },
        );
        assert.equal(storedDevice(dataDir, device.id).correctpassword, 1);
        // Once a collection has read with the new password, the old one is not sent again.
        const settledAt = farm.requests(id).at(-1).seq;
        await waitFor(
            () => networkPageReadSince(settledAt),
            { what: 'another network page read' },
        );
        assert.ok(!farm.requests(id, { since: settledAt }).some((r) => r.port === 'web' && r.status === 401 && r.headers?.authorization));
    });

    test('a password changed on the miner flips correctpassword within one check period, and back', async () => {
        const { farm, devices, dataDir } = setup;
        const device = devices[2];
        assert.equal(storedDevice(dataDir, device.id).correctpassword, 1);
        await farm.patch(device.miner.id, { password: 'changed-on-miner' });
        const changed = Date.now();
        await waitFor(() => storedDevice(dataDir, device.id).correctpassword === 0, {
            what: 'correctpassword 0',
            timeoutMs: 10000,
        });
        assert.ok(Date.now() - changed < PERIODS.passwordVerificationTimeout * 3, 'within one period');
        await farm.patch(device.miner.id, { password: 'root' });
        await waitFor(() => storedDevice(dataDir, device.id).correctpassword === 1, {
            what: 'correctpassword 1',
            timeoutMs: 10000,
        });
        assert.match(setup.agent.log(), /the password has changed/);
    });
});

describe('a miner switched off at start', { skip }, () => {
    let setup;
    before(async () => {
        setup = await setUp({ count: 1, base: '127.0.71.2' });
        setup.arpFile = path.join(setup.dataDir, 'arp-table.txt');
        writeFileSync(setup.arpFile, '');
        await setup.farm.patch(setup.devices[0].miner.id, { fault: 'refusing' });
        setup.agent = await startAgent(setup.dataDir, {
            args: cloudArgs(setup.cloud),
            env: { ...setup.env, VETRA_TEST_ARP_TABLE: setup.arpFile },
        });
    });
    after(() => tearDown(setup));

    test('is managed, retried, and comes up once it answers at its stored address', async () => {
        const { agent, cloud, farm, devices, dataDir } = setup;
        const [device] = devices;
        await waitFor(() => agent.log().includes(`create NewDevice api  error:unknown type device ip:${device.miner.address}`), {
            what: 'the failed first build',
        });
        // The reconnection routine searches the table every period.
        await waitFor(() => agent.output().split(`find mac: ${device.miner.mac}`).length > 3, { what: 'three searches' });
        assert.equal(payloads(cloud, device).length, 0);

        await farm.patch(device.miner.id, { fault: null });
        writeFileSync(setup.arpFile, `? (${device.miner.address}) at ${device.miner.mac.toLowerCase()} [ether] on lo\n`);
        await waitFor(() => payloads(cloud, device).length >= 2, { what: 'publications after the miner came back' });
        // The routine talked to the stored address first and found the miner there.
        assert.match(agent.log(), new RegExp(`Device with ID ${device.id} with MAC: ${device.miner.mac} answers again at ${device.miner.address}`));
        assert.equal(storedDevice(dataDir, device.id).ip, device.miner.address);
    });
});

describe('the open-file limit', { skip }, () => {
    // The soft limit goes up to the hard one at start; a hard limit that cannot hold the stored
    // devices (three connections each, a tenth or at least 256 kept back) is named with how many
    // it holds.
    const cases = [
        { hard: 4096, stored: 3, room: 1229, short: false },
        { hard: 400, stored: 60, room: 48, short: true },
    ];
    for (const c of cases) {
        test(`a hard limit of ${c.hard} with ${c.stored} stored devices`, async () => {
            const dataDir = prepareDataDir({ config: { ...PERIODS, port: await freePort() } });
            let agent;
            try {
                for (let i = 0; i < c.stored; ++i) {
                    const hex = i.toString(16).padStart(2, '0');
                    storeDevice(dataDir, { id: 100 + i, ip: `127.0.71.${i + 2}`, mac: `02:00:00:00:71:${hex}`, token: `token-${i}` });
                }
                agent = await startAgent(dataDir, { launcher: ['prlimit', `--nofile=64:${c.hard}`, '--'], env: TEST_ENV });
                await waitFor(() => agent.log().includes('open-file limit'), { what: 'the limit in the log' });
                assert.match(agent.log(), new RegExp(`open-file limit ${c.hard}: room for about ${c.room} managed devices`));
                const warning = `the open-file limit of ${c.hard} holds about ${c.room} managed devices (3 connections each) and ${c.stored} are stored`;
                if (c.short) {
                    await waitFor(() => agent.log().includes(warning), { what: 'the shortage warning' });
                } else {
                    await waitFor(() => agent.log().includes('Run addDevice') || agent.log().includes('NewDevice'), { what: 'the devices starting' });
                    assert.doesNotMatch(agent.log(), /holds about/);
                }
            } finally {
                await agent?.stop();
                removeDir(dataDir);
            }
        });
    }
});
