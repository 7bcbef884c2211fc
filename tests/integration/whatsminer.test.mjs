// Whatsminers on both APIs under the real agent: found by a scan (never as a stock Antminer),
// added through the local API with their passwords, published every period, and driven by every
// cloud command with its exact reply. The API 2 token the miner forgets mid-run is renewed.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startFarm } from '../../tools/farmsim/index.js';
import { freePort, json, missingPrerequisite, prepareDataDir, query, removeDir, request, startAgent, waitFor } from './support/agent.mjs';
import { API_TOKEN, cloudArgs, startCloud, storedDevice } from './support/cloud.mjs';
import { commandsReady, payloads, sendCommand } from './support/commands.mjs';

const PERIODS = {
    wsWriteTimeout: 500,
    httpTimeout: 1500,
    passwordVerificationTimeout: 1000,
    retryConnectionTimeout: 500,
    requestTimeout: 2000,
};
const API2 = '127.0.34.201'; // WhatsMiner M30S++
const API3 = '127.0.34.202'; // WhatsMiner M60S
const STOCK = '127.0.34.203';
const MOVED = '127.0.34.240';
const PASSWORD = 'wm_pass1';
const skip = missingPrerequisite() ?? false;

describe('Whatsminers', { skip }, () => {
    let cloud, farm, dataDir, agent, port;
    const devices = {};

    before(async () => {
        cloud = await startCloud();
        farm = await startFarm({
            count: 0,
            family: 'whatsminer',
            base: API2,
            miners: [
                // Their passwords changed and their writes switched on in the maker's tool.
                { address: API2, model: 'WhatsMiner M30S++', password: PASSWORD, writesEnabled: true },
                { address: API3, model: 'WhatsMiner M60S', password: PASSWORD, writesEnabled: true, log: 'system: booted\nminer: hashing\n' },
                { address: STOCK, family: 'stock', model: 'Antminer S19j Pro' },
            ],
        });
        port = await freePort();
        dataDir = prepareDataDir({ config: { ...PERIODS, port }, tokens: { [API_TOKEN]: 'Integration Farm' } });
        agent = await startAgent(dataDir, { args: cloudArgs(cloud), env: { VETRA_TEST_TIME_SCALE: '0.01' } });
    });
    after(async () => {
        await agent?.stop();
        await farm?.close();
        await cloud?.close();
        if (dataDir) removeDir(dataDir);
    });

    const post = (pathname, body) => request(port, 'POST', pathname, { body });
    const item = (ip, password, code) => ({ ip, login: 'root', password, type_code: code, token: API_TOKEN });

    test('a scan finds them and the console adds them with their passwords', async () => {
        const scan = json(await post('/api/v1/devices/scan_network', { ips: [{ type: 'range', value: '127.0.34.200-127.0.34.210' }] }));
        const found = Object.fromEntries(scan.result.devices.map((d) => [d.ip, d]));
        assert.deepEqual(found[API2], { ip: API2, model: 'WhatsMiner M30S++', mac: farm.get(API2).mac, type_code: 'whatsminer_m30s_pp', typeId: 20 });
        assert.deepEqual(found[API3], { ip: API3, model: 'WhatsMiner M60S', mac: farm.get(API3).mac, type_code: 'whatsminer_m60s', typeId: 21 });
        assert.equal(found[STOCK].model, 'Antminer S19j Pro');

        const refused = json(await post('/api/v1/devices/append', { devices: [item(API2, 'wrong_pw', 'whatsminer_m30s_pp')] }));
        assert.deepEqual(refused.result.devices, [{ ip: API2, status: 'ERROR', message: 'invalid credentials' }]);

        const added = json(await post('/api/v1/devices/append', {
            devices: [item(API2, PASSWORD, 'whatsminer_m30s_pp'), item(API3, PASSWORD, 'whatsminer_m60s')],
        }));
        assert.deepEqual(added.result.devices, [
            { ip: API2, status: 'OK', message: '' },
            { ip: API3, status: 'OK', message: '' },
        ]);
        for (const [address, code] of [[API2, 'whatsminer_m30s_pp'], [API3, 'whatsminer_m60s']]) {
            const [row] = query(dataDir, `SELECT id, password, model, correctpassword FROM devices WHERE ip = '${address}'`);
            assert.deepEqual({ ...row, id: 0 }, { id: 0, password: PASSWORD, model: code, correctpassword: 1 });
            devices[address] = { id: row.id, miner: farm.get(address) };
        }
    });

    test('each is published every period with boards, fans, pools and network', async () => {
        for (const address of [API2, API3]) {
            const device = devices[address];
            await waitFor(() => payloads(cloud, device).length >= 3, { what: `three publications of ${address}` });
            const { data } = payloads(cloud, device).at(-1);
            const miner = farm.get(address);
            assert.equal(data.id, device.id);
            assert.equal(data.mac, miner.mac);
            assert.equal(data.firmwareVersion, miner.firmware);
            assert.equal(data.chains.length, 3);
            assert.ok(data.chains.every((chain) => chain.rate > 0 && chain.tempChip > 0 && chain.freq > 0), address);
            assert.deepEqual(data.fans.length, 2);
            assert.deepEqual(data.pools.map((pool) => pool.url), miner.pools.map((p) => p.url));
            assert.deepEqual(data.networkConfig, { hostname: 'WhatsMiner', dhcp: true, ipaddress: address, netmask: '255.255.255.0', gateway: '127.0.34.1', dnsservers: '127.0.34.1' });
            assert.deepEqual([data.chips, data.chipsTemp, data.errors], [[], [], []]);
            assert.equal(data.psu.temp[0], 0);
            assert.equal(data.kernelLog, 'kernelLog not found');
        }
        // API 3 offers its system log; API 2 none.
        assert.equal(payloads(cloud, devices[API3]).at(-1).data.sysLog, 'system: booted\nminer: hashing\n');
        assert.equal(payloads(cloud, devices[API2]).at(-1).data.sysLog, 'systemLog not found');
    });

    for (const address of [API2, API3]) {
        test(`every cloud command changes the ${address === API2 ? 'API 2' : 'API 3'} miner and is answered exactly`, async () => {
            const device = devices[address];
            const id = device.miner.id;
            await commandsReady(cloud, agent, device);
            const state = () => farm.get(id);
            const command = (action, config, check) => sendCommand(cloud, device, action, config, { check });
            const blinking = [{ color: 'red', period: 200, duration: 100, start: 0 }];

            await command('led_on', {}, () => assert.deepEqual(state().led, blinking));
            await command('led_off', {}, () => assert.equal(state().led, 'auto'));
            await command('toggle_led', {}, () => assert.deepEqual(state().led, blinking));
            await command('stop_mining', {}, () => assert.equal(state().mining, false));
            await command('start_mining', {}, () => assert.equal(state().mining, true));
            let restarts = state().miningRestarts;
            await command('restart_mining', {}, () => assert.equal(state().miningRestarts, restarts + 1));
            restarts = state().reboots;
            await command('reboot', {}, () => assert.equal(state().reboots, restarts + 1));

            const pools = [1, 2].map((n) => ({ url: `stratum+tcp://it${n}.example:3333`, user: `it.w${n}`, pass: `p${n}` }));
            await command('change_miner_config', { pools }, () => assert.deepEqual(state().pools, pools));
            await command('change_overclock', { power_mode: 'high' }, () => assert.equal(state().powerMode, 'high'));
            await command('change_overclock', { percent: 95 }, () => assert.equal(state().powerPercent, 95));

            const profile = JSON.stringify({ whatsminer: { modes: ['low', 'normal', 'high'], power_limit: state().powerLimit, power_mode: 'high' } });
            await sendCommand(cloud, device, 'get_overclock_data', {}, {
                reply: `{"get_overclock_data": "OK", "profile": ${JSON.stringify(profile)}, "replyToId": "${device.id}"}`,
            });

            // Four pools, or a password the firmware cannot take: refused before anything is sent.
            const four = [1, 2, 3, 4].map((n) => ({ url: `stratum+tcp://p${n}.example:1`, user: 'w', pass: 'x' }));
            await sendCommand(cloud, device, 'change_miner_config', { pools: four }, {
                reply: `{"change_miner_config": "Error change_miner_config: whatsminerChangeMinerConfig error: the miner takes at most 3 pools, not 4", "replyToId": "${device.id}"}`,
            });

            // Writes switched off in the maker's tool: the firmware's own text.
            await farm.patch(id, { writesEnabled: false });
            const refusal = address === API2 ? "can't access write cmd" : 'no permission';
            await sendCommand(cloud, device, 'led_on', {}, { reply: `{"led_on": "Error led_on: ${refusal}", "replyToId": "${device.id}"}` });
            await farm.patch(id, { writesEnabled: true });

            if (address === API2) {
                // The miner forgets its tokens mid-run: the next command takes a new one.
                const issued = state().tokensIssued;
                await farm.patch(id, { expireTokens: true });
                await command('led_off', {}, () => assert.equal(state().led, 'auto'));
                assert.equal(state().tokensIssued, issued + 1);
            }

            const mark = farm.requests(id).at(-1).seq;
            await command('change_password', { current: PASSWORD, new: 'wm_new22', confirm: 'wm_new22' }, () => {
                assert.equal(state().password, 'wm_new22');
                assert.equal(storedDevice(dataDir, device.id).password, 'wm_new22');
            });
            // The periodic check (a sealed read on API 2, a harmless write on API 3) passes with
            // the new password.
            const isCheck = (r) => (address === API2 ? r.encrypted && r.command === 'get_version' : r.command === 'set.miner.report');
            await waitFor(() => farm.requests(id, { since: mark }).some(isCheck), { what: 'a password check' });
            assert.equal(storedDevice(dataDir, device.id).correctpassword, 1);

            if (address === API2) {
                await command(
                    'change_network_config',
                    { protocol: 'static', ip: MOVED, mask: '255.255.255.0', gateway: '127.0.34.1', dnsservers: '127.0.34.1' },
                    () => assert.equal(storedDevice(dataDir, device.id).ip, MOVED),
                );
                assert.deepEqual(state().network, { proto: 'static', ip: MOVED, netmask: '255.255.255.0', gateway: '127.0.34.1', dns: '127.0.34.1' });
                // The restarted context publishes from the new address.
                await waitFor(() => payloads(cloud, device).some((e) => e.data.ip === MOVED), { what: 'a publication from the new address' });
            }
        });
    }

    test('a password changed on the miner flips correctpassword, and back', async () => {
        const device = devices[API3];
        await waitFor(() => storedDevice(dataDir, device.id).correctpassword === 1, { what: 'correctpassword 1' });
        const stored = storedDevice(dataDir, device.id).password;
        await farm.patch(API3, { password: 'other_pw' });
        await waitFor(() => storedDevice(dataDir, device.id).correctpassword === 0, { what: 'correctpassword 0', timeoutMs: 10000 });
        await farm.patch(API3, { password: stored });
        await waitFor(() => storedDevice(dataDir, device.id).correctpassword === 1, { what: 'correctpassword 1', timeoutMs: 10000 });
    });
});
