// A Braiins OS 25.07 miner end to end, as a 24.09 one (braiins.test.mjs): the real agent finds a
// simulated one by a scan, adds it, publishes its state every period read over the REST API,
// and carries out every cloud command on it, answering each exactly: over REST where the API
// offers the command, on GraphQL where it does not.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startFarm } from '../../tools/farmsim/index.js';
import { freePort, json, missingPrerequisite, prepareDataDir, removeDir, request, startAgent, waitFor } from './support/agent.mjs';
import { API_TOKEN, cloudArgs, startCloud, storedDevice } from './support/cloud.mjs';

const PERIODS = {
    wsWriteTimeout: 500,
    httpTimeout: 1500,
    passwordVerificationTimeout: 1000,
    retryConnectionTimeout: 500,
    requestTimeout: 2000,
};
const PROBE_PASSWORD = 'qvjx'; // the build's, so a scan reads the MAC too
const skip = missingPrerequisite() ?? false;

describe('a Braiins OS 25.07 miner', { skip }, () => {
    let cloud, farm, dir, agent, port, miner, device;

    before(async () => {
        cloud = await startCloud();
        farm = await startFarm({ count: 0, family: 'braiins', controlPort: null });
        miner = await farm.add({ address: '127.0.15.210', model: 'Antminer S19 XP', password: PROBE_PASSWORD });
        port = await freePort();
        dir = prepareDataDir({ config: { ...PERIODS, port } });
        agent = await startAgent(dir, { args: cloudArgs(cloud), env: { VETRA_TEST_TIME_SCALE: '0.01' } });
    });
    after(async () => {
        await agent?.stop();
        await farm?.close();
        await cloud?.close();
        if (dir) removeDir(dir);
    });

    const post = (pathname, body) => request(port, 'POST', pathname, { body });
    const payloads = () =>
        cloud.publications({ deviceId: device.id, channel: cloud.channelsOf(device.id).publish }).filter((e) => e.data?.mac);
    const state = () => farm.get(miner.id);

    test('is found by a scan and added with its password', async () => {
        assert.equal(json(await post('/api/v1/devices/authorization', { Token: API_TOKEN })).message, 'Authorization successful.');
        const scan = json(await post('/api/v1/devices/scan_network', { ips: [{ type: 'range', value: '127.0.15.208-127.0.15.212' }] }));
        assert.deepEqual(scan.result.devices.map(({ ip, model, mac, type_code }) => ({ ip, model, mac, type_code })), [
            { ip: miner.address, model: 'Antminer S19 XP', mac: miner.mac, type_code: 'antminer_s19_xp' },
        ]);

        const wrong = json(await post('/api/v1/devices/append', {
            devices: [{ ip: miner.address, login: 'root', password: 'wrong', type_code: 'antminer_s19_xp', token: API_TOKEN }],
        }));
        assert.deepEqual(wrong.result.devices[0], { ip: miner.address, status: 'ERROR', message: 'invalid credentials' });

        const added = json(await post('/api/v1/devices/append', {
            devices: [{ ip: miner.address, login: 'root', password: PROBE_PASSWORD, type_code: 'antminer_s19_xp', token: API_TOKEN }],
        }));
        assert.deepEqual(added.result.devices[0], { ip: miner.address, status: 'OK', message: '' });
        const [listed] = json(await request(port, 'GET', '/api/v1/devices/list')).result.devices;
        assert.equal(listed.mac, miner.mac);
        device = { id: listed.id };
    });

    test('publishes its boards, temperatures, fans, pools and logs every period', async () => {
        await waitFor(() => payloads().length >= 3, { what: 'three publications' });
        const { data } = payloads().at(-1);
        assert.equal(data.id, device.id);
        assert.equal(data.ip, miner.address);
        assert.equal(data.mac, miner.mac);
        assert.equal(data.firmwareVersion, 'BOSer boser-buildroot 0.1.0-3881c51d');
        // bos_25.07_rest_miner_hw_hashboards.json: board_temp, highest_chip_temp, current_voltage.
        assert.deepEqual(data.chains.map((c) => [c.index, c.tempBoard, c.tempChip, c.voltage]), [
            [0, 55, 70, 1293.8],
            [1, 52, 67, 1293.8],
            [2, 54, 69, 1293.8],
        ]);
        assert.equal(data.chains[0].rate, 50137.73);
        assert.deepEqual(data.chips.map((row) => [row.length, row[0]]), [[110, 455], [110, 435], [110, 457]]);
        assert.deepEqual(data.fans, [5904, 5874, 5874, 5904]);
        assert.deepEqual(data.pools.map((p) => [p.url, p.accepted, p.status]), [
            ['stratum+tcp://example.pool.com:3333', 10460, 'Alive'],
            ['stratum+tcp://example.pool2.com:3333', 4, 'Alive'],
        ]);
        assert.deepEqual(data.networkConfig, {
            hostname: 'Antminer', dhcp: true, ipaddress: miner.address, netmask: '255.255.255.0', gateway: '10.107.0.1', dnsservers: '127.0.0.1',
        });
        // The logs are not in the REST API: they come from GraphQL.
        assert.equal(data.kernelLog, 'bosminer: started, boser-buildroot 0.1.0-3881c51d\nbosminer: pool 0 connected');
        assert.equal(data.sysLog, 'Antminer boser: system up\nAntminer boser: network configured');
        assert.deepEqual(data.errors, []);
        assert.deepEqual(data.minerConfig, {
            ledOn: false,
            liquidCooling: false,
            pools: data.pools.map((p) => ({ pass: 'vetra', url: p.url, user: p.user })),
            string: 'string',
        });
    });

    // Pushes a command and answers its reply text.
    async function command(action, config) {
        const channel = cloud.channelsOf(device.id).publish;
        const since = cloud.log.lastSeq;
        assert.equal(await cloud.pushCommand(device.id, { action, config }, { wait: 10000 }), 1, `${action} delivered`);
        const [reply] = await cloud.waitFor('publication', { channel, raw: (raw) => raw.startsWith(`{"${action}"`) }, { since, timeoutMs: 20000 });
        return reply.raw;
    }
    const ok = (action) => `{"${action}": "OK", "replyToId": "${device.id}"}`;
    const refused = (action, text) => `{"${action}": "Error ${action}: ${text}", "replyToId": "${device.id}"}`;
    const collected = async () => {
        const seen = payloads().length;
        await waitFor(() => payloads().length >= seen + 2, { what: 'two more publications' });
    };

    test('each cloud command changes the miner and is answered exactly', async () => {
        await waitFor(() => /Updated publish client and channel/.test(agent.log()), { what: 'the command routine' });

        assert.equal(await command('led_on', {}), ok('led_on'));
        assert.equal(state().faultLight, true);
        assert.equal(await command('led_off', {}), ok('led_off'));
        assert.equal(state().faultLight, false);
        assert.equal(await command('toggle_led', {}), ok('toggle_led'));
        assert.equal(state().faultLight, true);
        await waitFor(() => payloads().at(-1).data.minerConfig.ledOn === true, { what: 'the light in a publication' });

        assert.equal(
            await command('get_overclock_data', {}),
            `{"get_overclock_data": "OK", "profile": "{\\"Braiins\\":{\\"ProfileData\\":\\"Stable, power target 3031 W\\"}}", "replyToId": "${device.id}"}`,
        );
        assert.equal(await command('change_overclock', { command: 'power_target', data: { power: 2800 } }), ok('change_overclock'));
        assert.deepEqual(state().autotuning, { mode: 'POWER_TARGET', powerTarget: 2800, hashrateTarget: null });
        assert.equal(
            await command('change_overclock', { command: 'power_target', data: { power: 20 } }),
            refused('change_overclock', 'power target is out of range'),
        );
        // Not in the REST API: on GraphQL.
        assert.equal(await command('change_overclock', { command: 'hashrate_target', data: { hashrate: 120 } }), ok('change_overclock'));
        assert.deepEqual(state().autotuning, { mode: 'HASHRATE_TARGET', powerTarget: 2800, hashrateTarget: 120 });

        const pools = [1, 2].map((n) => ({ url: `stratum+tcp://bos${n}.example:3333`, user: `bos.w${n}`, pass: `p${n}` }));
        assert.equal(await command('change_miner_config', { pools }), ok('change_miner_config'));
        assert.deepEqual(state().groups.map((g) => [g.name, g.pools.map((p) => [p.url, p.user, p.password])]), [
            ['group0', pools.map((p) => [p.url, p.user, p.pass])],
        ]);
        assert.equal(
            await command('change_miner_config', { pools: [{ url: 'bos3.example', user: 'w', pass: 'x' }] }),
            refused('change_miner_config', 'invalid pool URL'),
        );
        assert.equal(state().groups[0].pools.length, 2);
        await waitFor(() => payloads().at(-1).data.pools.map((p) => p.url).join() === pools.map((p) => p.url).join(), {
            what: 'the new pools in a publication',
        });

        const network = { protocol: 'static', ip: miner.address, mask: '255.0.0.0', gateway: '127.0.0.1', dnsservers: '1.1.1.1,8.8.8.8' };
        assert.equal(await command('change_network_config', network), ok('change_network_config'));
        assert.deepEqual(state().network, { mode: 'Static', address: miner.address, netmask: '255.0.0.0', gateway: '127.0.0.1', dnsServers: ['1.1.1.1', '8.8.8.8'] });
        await waitFor(() => payloads().at(-1).data.networkConfig.netmask === '255.0.0.0', { what: 'the static address in a publication' });
        assert.equal(await command('change_network_config', { protocol: 'dhcp', ip: miner.address }), ok('change_network_config'));
        assert.equal(state().network.mode, 'DHCP');

        await farm.patch(miner.id, { restErrors: { 'actions/pause': 'BOSminer is not running' } });
        assert.equal(await command('stop_mining', {}), refused('stop_mining', 'BOSminer is not running'));
        await farm.patch(miner.id, { restErrors: {} });
        assert.equal(await command('stop_mining', {}), ok('stop_mining'));
        assert.equal(state().mining, false);
        await collected();
        assert.equal(await command('start_mining', {}), ok('start_mining'));
        assert.equal(state().mining, true);
        const started = state().minerStartedAt;
        assert.equal(await command('restart_mining', {}), ok('restart_mining'));
        assert.ok(state().minerStartedAt > started);

        const rebooted = state().bootedAt;
        const loginsBefore = state().restLogins;
        assert.equal(await command('reboot', {}), ok('reboot'));
        assert.ok(state().bootedAt > rebooted);
        // The reboot forgot the miner's tokens: the next collection logs in afresh.
        await collected();
        assert.ok(state().restLogins > loginsBefore);

        assert.equal(await command('change_password', { new: 'bos-secret' }), ok('change_password'));
        assert.equal(state().password, 'bos-secret');
        assert.equal(storedDevice(dir, device.id).password, 'bos-secret');
        const failedBefore = state().failedRestLogins;
        await collected();
        await waitFor(() => payloads().at(-1).data.chains.length === 3, { what: 'boards read with the new password' });
        assert.equal(state().failedRestLogins, failedBefore);
        assert.equal(storedDevice(dir, device.id).correctpassword, 1);
    });

    test('a stale token costs one login, and a password changed on the miner turns correctpassword off, and back', async () => {
        const logins = state().restLogins;
        const failed = state().failedRestLogins;
        await farm.patch(miner.id, { restTokens: null });
        await collected();
        assert.ok(state().restLogins > logins);
        assert.equal(state().failedRestLogins, failed);

        await farm.patch(miner.id, { password: 'changed-on-miner', restTokens: null });
        await waitFor(() => storedDevice(dir, device.id).correctpassword === 0, { what: 'correctpassword 0', timeoutMs: 15000 });
        await farm.patch(miner.id, { password: 'bos-secret' });
        await waitFor(() => storedDevice(dir, device.id).correctpassword === 1, { what: 'correctpassword 1', timeoutMs: 15000 });
    });
});
