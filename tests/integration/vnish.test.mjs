// VNish miners under the real agent: found by a scan, added through the local API as the console
// adds them, published every period, and driven by every cloud command with its exact reply.
// A stock Antminer in the same scan is never sent a password to /api/v1/unlock.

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
const S21 = '127.0.17.201'; // firmware 1.3.5: no chips page
const S19 = '127.0.17.202'; // firmware 1.2.6: chips and chip temperatures
const STOCK = '127.0.17.203';
const MOVED = '127.0.17.240';
const skip = missingPrerequisite() ?? false;

// Object members sorted at every level, as the agent writes decoded JSON.
function sorted(value) {
    if (Array.isArray(value)) return value.map(sorted);
    if (value && typeof value === 'object') return Object.fromEntries(Object.keys(value).sort().map((k) => [k, sorted(value[k])]));
    return value;
}

async function unlockAndGet(address, path) {
    const unlock = await fetch(`http://${address}/api/v1/unlock`, { method: 'POST', body: JSON.stringify({ pw: 'admin' }) });
    const { token } = await unlock.json();
    return (await fetch(`http://${address}${path}`, { headers: { Authorization: `Bearer ${token}` } })).json();
}

describe('VNish miners', { skip }, () => {
    let cloud, farm, dataDir, agent, port;
    const devices = {};

    before(async () => {
        cloud = await startCloud();
        farm = await startFarm({
            count: 0,
            family: 'vnish',
            base: S21,
            miners: [
                // A scan tries the probe password twice per miner and the refused add three times:
                // more failed unlocks in a row than the farm's default lockout allows.
                { address: S21, model: 'Antminer S21 Pro', unlockAttempts: 10 },
                { address: S19, model: 'Antminer S19j Pro', unlockAttempts: 10 },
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

    test('a scan finds them and the console adds them with their password', async () => {
        const scan = json(await post('/api/v1/devices/scan_network', { ips: [{ type: 'range', value: '127.0.17.200-127.0.17.210' }] }));
        const found = Object.fromEntries(scan.result.devices.map((d) => [d.ip, d]));
        assert.deepEqual(found[S21], { ip: S21, model: 'Antminer S21 Pro', mac: farm.get(S21).mac, type_code: 'antminer_s21_pro', typeId: 70 });
        assert.deepEqual(found[S19], { ip: S19, model: 'Antminer S19j Pro', mac: farm.get(S19).mac, type_code: 'antminer_s19j_pro', typeId: 5 });
        assert.equal(found[STOCK].model, 'Antminer S19j Pro');
        // Identifying the stock miner asked its web server for /api/v1/info and met a Digest
        // challenge: no password went to /api/v1/unlock.
        const stockRequests = farm.requests(STOCK);
        assert.ok(stockRequests.some((r) => r.path === '/api/v1/info' && r.status === 401));
        assert.deepEqual(stockRequests.filter((r) => r.path === '/api/v1/unlock'), []);

        const refused = json(await post('/api/v1/devices/append', { devices: [item(S21, 'wrong', 'antminer_s21_pro')] }));
        assert.deepEqual(refused.result.devices, [{ ip: S21, status: 'ERROR', message: 'invalid credentials' }]);

        const added = json(await post('/api/v1/devices/append', {
            devices: [item(S21, 'admin', 'antminer_s21_pro'), item(S19, 'admin', 'antminer_s19j_pro')],
        }));
        assert.deepEqual(added.result.devices, [
            { ip: S21, status: 'OK', message: '' },
            { ip: S19, status: 'OK', message: '' },
        ]);
        for (const [address, code] of [[S21, 'antminer_s21_pro'], [S19, 'antminer_s19j_pro']]) {
            const [row] = query(dataDir, `SELECT id, password, model, correctpassword FROM devices WHERE ip = '${address}'`);
            assert.deepEqual({ ...row, id: 0 }, { id: 0, password: 'admin', model: code, correctpassword: 1 });
            devices[address] = { id: row.id, miner: farm.get(address) };
        }
        assert.equal(cloud.requests({ endpoint: 'create', path: '/api/v1/miners/create/antminer_s21_pro' }).length, 1);
    });

    test('each is published every period with boards, chips, fans, pools and logs', async () => {
        const device = devices[S19];
        await waitFor(() => payloads(cloud, device).length >= 4, { what: 'four publications' });
        const seen = payloads(cloud, device);
        // The pace of the period is the controller's (controller.test.mjs); here a collection
        // of a dozen HTTP requests on a loaded machine may outlast it, but none stalls.
        const gaps = seen.slice(1).map((e, i) => Date.parse(e.at) - Date.parse(seen[i].at));
        for (const gap of gaps) assert.ok(gap < 5000, `publication gap ${gap} ms`);
        const { data } = seen.at(-1);
        assert.equal(data.id, device.id);
        assert.equal(data.mac, device.miner.mac);
        assert.equal(data.firmwareVersion, '1.2.6');
        assert.equal(data.chains.length, 3);
        assert.ok(data.chains.every((chain) => chain.rate > 0 && chain.tempChip > chain.tempBoard));
        assert.deepEqual(data.chips.map((chain) => chain.length), [126, 126, 126]);
        assert.deepEqual(data.chipsTemp.map((chain) => chain.length), [126, 126, 126]);
        assert.equal(data.fans.length, 4);
        assert.deepEqual(data.pools.map((pool) => pool.url), [...farm.get(S19).running.pools.map((p) => p.url), 'DevFee']);
        assert.deepEqual(data.minerConfig.pools.map((pool) => pool.url), farm.get(S19).running.pools.map((p) => p.url));
        assert.equal(data.minerConfig.liquidCooling, false);
        assert.deepEqual(data.networkConfig, { hostname: 'Antminer', dhcp: true, ipaddress: S19, netmask: '255.255.255.0', gateway: '127.0.17.1', dnsservers: '127.0.17.1' });
        assert.match(data.kernelLog, /miner: starting Antminer S19j Pro/);
        assert.match(data.sysLog, /system: network up/);
        assert.match(data.uptime, /^(\d+d )?(\d+h )?\d+m 0s$/); // the firmware counts minutes
        assert.deepEqual([data.errors, data.psu], [[], {}]);

        const s21 = payloads(cloud, devices[S21]).at(-1)?.data ?? (await waitFor(() => payloads(cloud, devices[S21]).at(-1)?.data));
        assert.deepEqual([s21.chips, s21.chipsTemp], [[], []]);
        assert.equal(s21.chains.length, 3);
    });

    test('every cloud command changes the miner and is answered exactly', async () => {
        const device = devices[S21];
        const id = device.miner.id;
        await commandsReady(cloud, agent, device);
        const state = () => farm.get(id);
        // The writes the miner took (a write met by 401 is sent again after an unlock).
        const routesSince = (seq) =>
            farm.requests(id, { since: seq }).filter((r) => r.port === 'web' && r.status === 200).map((r) => `${r.method} ${r.path}`);
        const command = (action, config, check) => sendCommand(cloud, device, action, config, { check });

        await command('led_on', {}, () => assert.equal(state().led, true));
        await command('led_off', {}, () => assert.equal(state().led, false));
        await command('toggle_led', {}, () => assert.equal(state().led, true));
        await command('stop_mining', {}, () => assert.equal(state().minerState, 'stopped'));
        await command('start_mining', {}, () => assert.equal(state().minerState, 'mining'));
        let mark = farm.requests(id).at(-1).seq;
        await command('restart_mining', {}, () => assert.ok(routesSince(mark).includes('POST /api/v1/mining/restart')));
        mark = farm.requests(id).at(-1).seq;
        await command('reboot', {}, () => assert.ok(routesSince(mark).includes('POST /api/v1/system/reboot')));

        const pools = [1, 2, 3, 4].map((n) => ({ url: `stratum+tcp://it${n}.example:3333`, user: `it.w${n}`, pass: `p${n}` }));
        await command('change_miner_config', { pools }, () =>
            assert.deepEqual(state().running.pools, pools.slice(0, 3)),
        );
        await command('change_overclock', { command: 'set_profile', data: { profile_name: '3000' } }, () =>
            assert.equal(state().running.overclock.preset, '3000'),
        );
        await command('change_overclock', { command: 'set_new_profile', data: { frequency: 650, voltage: 1350 } }, () =>
            assert.deepEqual(state().running.overclock, { preset: 'disabled', globals: { freq: 650, volt: 1350 } }),
        );
        mark = farm.requests(id).at(-1).seq;
        await command('change_overclock', { command: 'reset_settings' }, () =>
            assert.deepEqual(
                routesSince(mark).filter((r) => r.startsWith('POST') && r !== 'POST /api/v1/unlock'),
                ['POST /api/v1/system/reboot', 'POST /api/v1/mining/restart'],
            ),
        );

        // The profile document travels as the content of a JSON string.
        const profile = JSON.stringify(sorted({ vnish: { profile_data: await unlockAndGet(S21, '/api/v1/autotune/presets') } }));
        await sendCommand(cloud, device, 'get_overclock_data', {}, {
            reply: `{"get_overclock_data": "OK", "profile": ${JSON.stringify(profile)}, "replyToId": "${device.id}"}`,
        });

        await farm.patch(id, { errors: { '/api/v1/mining/pause': 'miner is busy' } });
        await sendCommand(cloud, device, 'stop_mining', {}, {
            reply: `{"stop_mining": "Error stop_mining: miner is busy", "replyToId": "${device.id}"}`,
        });
        await farm.patch(id, { errors: null });
        assert.equal(state().minerState, 'mining');

        await command('change_password', { current: 'admin', new: 'vn1sh-secret' }, () => {
            assert.equal(state().password, 'vn1sh-secret');
            assert.equal(storedDevice(dataDir, device.id).password, 'vn1sh-secret');
        });
        // The periodic check unlocks with the new password.
        const unlocksBefore = state().unlockCalls;
        await waitFor(() => state().unlockCalls > unlocksBefore + 1, { what: 'checks with the new password' });
        assert.equal(storedDevice(dataDir, device.id).correctpassword, 1);

        await command(
            'change_network_config',
            { protocol: 'static', ip: MOVED, mask: '255.255.255.0', gateway: '127.0.17.1', dnsservers: '127.0.17.1,127.0.0.53' },
            () => assert.equal(storedDevice(dataDir, device.id).ip, MOVED),
        );
        assert.deepEqual(state().network, { hostname: 'Antminer', dhcp: false, ipaddress: MOVED, netmask: '255.255.255.0', gateway: '127.0.17.1', dnsservers: ['127.0.17.1', '127.0.0.53'], enable_network_check: true });
        // The restarted context publishes from the new address.
        await waitFor(() => payloads(cloud, device).some((e) => e.data.ip === MOVED), { what: 'a publication from the new address' });
    });

    test('a password changed on the miner flips correctpassword, and back', async () => {
        const device = devices[S19];
        assert.equal(storedDevice(dataDir, device.id).correctpassword, 1);
        await farm.patch(S19, { password: 'changed-on-miner', unlockAttempts: 0 });
        await waitFor(() => storedDevice(dataDir, device.id).correctpassword === 0, { what: 'correctpassword 0', timeoutMs: 10000 });
        await farm.patch(S19, { password: 'admin' });
        await waitFor(() => storedDevice(dataDir, device.id).correctpassword === 1, { what: 'correctpassword 1', timeoutMs: 10000 });
    });
});
