// LuxOS miners end to end (127.0.16.200-), against simulated LuxOS miners (farmsim) and the
// fake cloud: found by `vetrahub scan` and by the console's scan, added through the local API
// as the console adds them, published every period with their data, and every cloud command
// carried out on the miner and answered exactly.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { startFarm } from '../../tools/farmsim/index.js';
import {
    agentBinary, freePort, json, missingPrerequisite, prepareDataDir, query, removeDir, request, startAgent, waitFor,
} from './support/agent.mjs';
import { API_TOKEN, cloudArgs, startCloud, storedDevice } from './support/cloud.mjs';
import { commandsReady, payloads as publicationsOf, sendCommand } from './support/commands.mjs';

// A LuxOS collection is some sixteen exchanges; on a sanitizer build on a loaded machine it can
// take longer than half a second, so the publication period here is one second.
const PERIODS = {
    wsWriteTimeout: 1000,
    httpTimeout: 1500,
    passwordVerificationTimeout: 1000,
    retryConnectionTimeout: 500,
    requestTimeout: 2000,
};
const TEST_ENV = { VETRA_TEST_TIME_SCALE: '0.01' };
const FIRST = '127.0.16.200';
const MOVED = '127.0.16.240';
const skip = missingPrerequisite() ?? false;

const LOG = Array.from({ length: 45 }, (_, i) => `2025-04-08 22:${String(10 + i).padStart(2, '0')}:00 INFO luxminer line ${i + 1}`).join('\n');
const LAST_30 = `${LOG.split('\n').slice(15).join('\n')}\n`;

describe('LuxOS miners through the agent', { skip }, () => {
    let cloud, farm, dataDir, agent, port;
    const devices = [];

    before(async () => {
        cloud = await startCloud();
        farm = await startFarm({ count: 2, family: 'luxos', base: FIRST, controlPort: null });
        for (const miner of farm.list()) await farm.patch(miner.id, { log: LOG });
        port = await freePort();
        dataDir = prepareDataDir({ config: { ...PERIODS, port }, tokens: { [API_TOKEN]: 'Integration Farm' } });
        agent = await startAgent(dataDir, { args: cloudArgs(cloud), env: TEST_ENV });
    });
    after(async () => {
        await agent?.stop();
        await farm?.close();
        await cloud?.close();
        if (dataDir) removeDir(dataDir);
    });

    const payloads = (device) => publicationsOf(cloud, device);
    const latest = (device) => payloads(device).at(-1)?.data;

    test('vetrahub scan finds each miner with its model, MAC and firmware', async () => {
        const { stdout } = await promisify(execFile)(agentBinary, ['scan', `${FIRST}-127.0.16.205`], { timeout: 60000 });
        const lines = stdout.trim().split('\n');
        assert.deepEqual(
            lines,
            farm.list().map((m) => `${m.address}\tAntminer S19k Pro\t${m.mac}\tLUXminer.2025.4.8.220305-57b389c7`),
        );
    });

    test('the console scans, then adds both miners with a password, as it does', async () => {
        const scan = json(await request(port, 'POST', '/api/v1/devices/scan_network', { body: { ips: [{ type: 'range', value: `${FIRST}-127.0.16.205` }] } }));
        const found = scan.result.devices;
        assert.deepEqual(
            found.map((d) => [d.ip, d.model, d.mac, d.type_code]),
            farm.list().map((m) => [m.address, 'Antminer S19k Pro', m.mac, 'antminer_s19k_pro']),
        );

        const items = found.map((d) => ({ ip: d.ip, login: 'root', password: 'luxos-pass', type_code: d.type_code, token: API_TOKEN }));
        const added = json(await request(port, 'POST', '/api/v1/devices/append', { body: { devices: items } }));
        assert.deepEqual(added.result.devices, found.map((d) => ({ ip: d.ip, status: 'OK', message: '' })));
        assert.equal(cloud.requests({ endpoint: 'create', path: '/api/v1/miners/create/antminer_s19k_pro' }).length, 2);
        for (const miner of farm.list()) {
            const [row] = query(dataDir, `SELECT id, ip, mac, model, password FROM devices WHERE ip = '${miner.address}'`);
            assert.deepEqual({ ...row, id: 0 }, { id: 0, ip: miner.address, mac: miner.mac, model: 'antminer_s19k_pro', password: 'luxos-pass' });
            devices.push({ id: row.id, miner });
        }
    });

    test('each miner is published every period with boards, power, voltages, fans, pools and logs', async () => {
        assert.equal(devices.length, 2, 'the miners were added');
        for (const device of devices) {
            await waitFor(() => payloads(device).length >= 6, { what: `six publications of ${device.miner.address}` });
            const seen = payloads(device);
            // One period apart; a collection slower than the period (sanitizer build, loaded
            // machine) may delay a publication, the period holds for the rest.
            const gaps = seen.slice(1).map((e, i) => Date.parse(e.at) - Date.parse(seen[i].at)).sort((a, b) => a - b);
            assert.ok(gaps[Math.floor(gaps.length / 2)] < PERIODS.wsWriteTimeout * 1.5 + 200, `publication gaps ${gaps} ms`);
            assert.ok(gaps.at(-1) < PERIODS.wsWriteTimeout * 6, `publication gaps ${gaps} ms`);
            const data = seen.at(-1).data;
            assert.equal(data.id, device.id);
            assert.equal(data.mac, device.miner.mac);
            assert.equal(data.firmwareVersion, 'LUXminer.2025.4.8.220305-57b389c7');
            assert.deepEqual(data.chains, [18910.28, 18939.95, 19067.67].map((rate, index) => ({
                index, rate, voltage: 1188, freq: 300, consumption: 350.33334, HWErrors: 0, tempBoard: 47, tempChip: 47,
            })));
            assert.deepEqual(data.fans, [1920, 1920, 2340, 2340]);
            assert.deepEqual(data.pools.map((p) => [p.url, p.user, p.priority]), farm.get(device.miner.id).pools.map((p, i) => [p.url, p.user, i]));
            assert.equal(data.kernelLog, LAST_30);
            assert.equal(data.sysLog, LAST_30);
            assert.deepEqual(data.networkConfig, {
                hostname: farm.get(device.miner.id).hostname, dhcp: true, ipaddress: device.miner.address, netmask: '255.255.255.0', gateway: '', dnsservers: '',
            });
            assert.deepEqual([data.minerConfig.ledOn, data.minerConfig.liquidCooling, data.errors, data.psu], [false, false, [], { fan: 0, temp: [0] }]);
            assert.match(data.uptime, /^\d+m \d+s$/);
        }
    });

    test('every cloud command reaches the miner and is answered exactly', async () => {
        const [device] = devices;
        assert.ok(device, 'the miners were added');
        const id = device.miner.id;
        await commandsReady(cloud, agent, device);
        const reads = ['stats', 'version', 'pools', 'config', 'power', 'fans', 'voltageget'];
        // Runs one command; its reply must be exactly `reply` (default "OK"). Resolves with the
        // commands the miner received meanwhile (the collections' reads left out).
        const command = async (action, config, reply) => {
            const since = farm.requests(id).at(-1)?.seq ?? 0;
            await sendCommand(cloud, device, action, config, { reply });
            return farm
                .requests(id, { since })
                .filter((r) => r.port === 'api' && !reads.includes(r.command))
                .map((r) => [r.command, r.parameter?.replace(/^[A-Za-z0-9]{8}(,|$)/, 'S$1')]);
        };
        const inLogin = (name, parameter) => [['logon', undefined], [name, parameter], ['logoff', 'S']];

        const error = (action, text) => `{"${action}": "Error ${action}: ${text}", "replyToId": "${device.id}"}`;

        assert.deepEqual(await command('led_on', {}), inLogin('ledset', 'S,red,on'));
        assert.equal(farm.get(id).led.red, 'on');
        await waitFor(() => latest(device)?.minerConfig.ledOn === true, { what: 'a publication with the LED on' });
        assert.deepEqual(await command('toggle_led', {}), inLogin('ledset', 'S,red,blink'));
        assert.equal(farm.get(id).led.red, 'blink');
        assert.deepEqual(await command('led_off', {}), inLogin('ledset', 'S,red,off'));
        assert.equal(farm.get(id).led.red, 'off');

        assert.deepEqual(await command('stop_mining', {}), inLogin('curtail', 'S,sleep'));
        await waitFor(() => latest(device)?.chains.length === 0, { what: 'a publication of the sleeping miner' });
        assert.deepEqual(await command('start_mining', {}), inLogin('curtail', 'S,wakeup'));
        await waitFor(() => latest(device)?.chains.length === 3, { what: 'a publication with the boards back' });

        assert.deepEqual(await command('restart_mining', {}), inLogin('resetminer', 'S'));
        assert.equal(farm.get(id).miningRestarts, 1);
        assert.deepEqual(await command('reboot', {}), inLogin('rebootdevice', 'S'));
        assert.equal(farm.get(id).reboots, 1);

        const pools = [1, 2, 3, 4].map((n) => ({ url: `stratum+tcp://lux${n}.example:3333`, user: `lux.w${n}`, pass: `p${n}` }));
        const poolCommands = await command('change_miner_config', { pools });
        assert.deepEqual(poolCommands, [
            ...['3', '2', '1', '0'].map((n) => ['removepool', n]),
            ...pools.slice(0, 3).map((p) => ['addpool', `${p.url},${p.user},${p.pass},0`]),
        ]);
        assert.deepEqual(farm.get(id).pools, pools.slice(0, 3));
        await waitFor(() => latest(device)?.pools.map((p) => p.url).join() === pools.slice(0, 3).map((p) => p.url).join(), {
            what: 'a publication with the new pools',
        });
        const commaInPass = { pools: [pools[0], { ...pools[1], pass: 'a,b' }, pools[2]] };
        const refused = error('change_miner_config', 'luxorChangeMinerConfig error: pools[1].pass must not contain a comma');
        assert.deepEqual(await command('change_miner_config', commaInPass, refused), []);

        const newProfile = { command: 'set_new_profile_freq', data: { profile_name: 'P', frequency: 500, voltage: 13.5, voltage_1: 13 } };
        assert.deepEqual(await command('change_overclock', newProfile), [...inLogin('profilenew', 'S,P,500,13.5,*,13,*'), ...inLogin('resetminer', 'S')]);
        assert.deepEqual(await command('change_overclock', { command: 'set_profile', data: { profile_name: 'P' } }), inLogin('profileset', 'S,P'));
        assert.equal(farm.get(id).activeProfile, 'P');

        const channel = cloud.channelsOf(device.id).publish;
        const since = cloud.log.lastSeq;
        await cloud.pushCommand(device.id, { action: 'get_overclock_data' }, { wait: 10000 });
        const [overclock] = await cloud.waitFor('publication', { channel, raw: (raw) => raw.startsWith('{"get_overclock_data"') }, { since, timeoutMs: 20000 });
        assert.match(overclock.raw, new RegExp(`^\\{"get_overclock_data": "OK", "profile": ".*", "replyToId": "${device.id}"\\}$`));
        const profile = JSON.parse(JSON.parse(overclock.raw).profile);
        assert.deepEqual(profile.luxor.profile_data.PROFILES.at(-1), {
            CanRestore: false, Frequency: 500, HasOverrides: true, Hashrate: 1030, IsDynamic: false, IsTuned: false, 'Profile Name': 'P', Step: '0', Voltage: 13.5, Watts: 2363,
        });

        const password = { current: 'luxos-pass', new: 'other', confirm: 'other' };
        const notImplemented = error('change_password', 'luxorChangePassword not implemented for this device type');
        assert.deepEqual(await command('change_password', password, notImplemented), []);
        assert.equal(storedDevice(dataDir, device.id).password, 'luxos-pass');

        // A static address elsewhere: the miner moves, the agent stores the address and follows.
        const moved = { protocol: 'static', ip: MOVED, mask: '255.0.0.0', gateway: '127.0.0.1', dnsservers: '127.0.0.1' };
        const hostname = farm.get(id).hostname;
        const sent = await command('change_network_config', moved);
        assert.deepEqual(sent.slice(0, 2), [
            ['logon', undefined],
            ['netset', `S,dhcp=false,hostname=${hostname},ipaddress=${MOVED},netmask=255.0.0.0,gateway=127.0.0.1,dnsservers=127.0.0.1`],
        ]);
        assert.equal(storedDevice(dataDir, device.id).ip, MOVED);
        await waitFor(() => latest(device)?.ip === MOVED && latest(device)?.networkConfig?.ipaddress === MOVED, { what: 'a publication from the new address' });
    });
});
