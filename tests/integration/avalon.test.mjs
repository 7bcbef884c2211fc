// Avalon miners end to end: farmsim Avalons of the four recorded layouts found by a scan of the
// local API, added as the console adds them, published every period with their boards, chips,
// fans, pools and logs, and every cloud command carried to the simulated miner with its exact
// reply back. Addresses 127.0.18.200 and up.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { startFarm } from '../../tools/farmsim/index.js';
import { recordingsDir } from '../../tools/farmsim/families/avalon/recordings.js';
import {
    freePort, json, missingPrerequisite, prepareDataDir, query, removeDir, request, startAgent, waitFor,
} from './support/agent.mjs';
import { API_TOKEN, cloudArgs, startCloud, storedDevice } from './support/cloud.mjs';

const PERIODS = {
    wsWriteTimeout: 500,
    httpTimeout: 1500,
    passwordVerificationTimeout: 1000,
    retryConnectionTimeout: 500,
    requestTimeout: 2000,
};
const LAYOUTS = [
    { model: '1566', code: 'avalon_1566', boards: 3, chips: 160 },
    { model: '1246', code: 'avalon_1246', boards: 3, chips: 120 },
    { model: '1066', code: 'avalon_1066', boards: 3, chips: 114 },
    { model: 'q', code: 'avalon_q', boards: 1, chips: 160 },
];
const BASE = 200;
const address = (i) => `127.0.18.${BASE + i}`;

const recordingsMissing = existsSync(recordingsDir()) ? false : `no recordings at ${recordingsDir()}`;
const skip = missingPrerequisite() || recordingsMissing;
if (skip && process.env.CI) throw new Error(skip);

const payloads = (cloud, id) =>
    cloud.publications({ deviceId: id, channel: cloud.channelsOf(id).publish }).filter((e) => e.data?.mac);

describe('avalon miners through the agent', { skip }, () => {
    let cloud, farm, dataDir, agent, port;
    const devices = [];

    before(async () => {
        cloud = await startCloud();
        farm = await startFarm({
            count: 0,
            family: 'avalon',
            miners: LAYOUTS.map((layout, i) => ({ model: layout.model, address: address(i) })),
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

    test('a scan finds every layout with its model code and MAC, and the console adds them', async () => {
        const scan = json(await post('/api/v1/devices/scan_network', {
            ips: [{ type: 'range', value: `${address(0)}-${address(LAYOUTS.length)}` }],
        }));
        const found = scan.result.devices;
        assert.deepEqual(found.map((d) => d.ip), LAYOUTS.map((_, i) => address(i)));
        const miners = farm.list();
        for (const [i, layout] of LAYOUTS.entries()) {
            assert.equal(found[i].model, miners[i].model);
            assert.equal(found[i].type_code, layout.code, found[i].model);
            assert.equal(found[i].mac.toLowerCase(), miners[i].mac.toLowerCase());
        }

        const items = found.map((d) => ({ ip: d.ip, login: 'root', password: 'root', type_code: d.type_code, token: API_TOKEN }));
        const added = json(await post('/api/v1/devices/append', { devices: items }));
        assert.deepEqual(added.result.devices.map((d) => d.status), LAYOUTS.map(() => 'OK'));
        for (const [i, layout] of LAYOUTS.entries()) {
            const [created] = cloud.requests({ endpoint: 'create', path: `/api/v1/miners/create/${layout.code}` });
            assert.ok(created, layout.code);
            const [row] = query(dataDir, `SELECT id FROM devices WHERE ip = '${address(i)}'`);
            assert.ok(row, address(i));
            devices.push({ id: row.id, miner: miners[i], layout });
        }
    });

    test('each miner is published every period with boards, chips, fans, pools and logs', async () => {
        for (const { id, miner, layout } of devices) {
            await waitFor(() => payloads(cloud, id).length >= 3, { what: `three publications of ${miner.model}` });
            const { data } = payloads(cloud, id).at(-1);
            assert.equal(data.ip, miner.address);
            assert.equal(data.mac.toLowerCase(), miner.mac.toLowerCase());
            assert.equal(data.chains.length, layout.boards, miner.model);
            assert.ok(data.chains.every((c) => c.rate > 0 && c.HWErrors === -1), miner.model);
            assert.equal(data.chips.length, layout.boards, miner.model);
            assert.equal(data.chips[0].length, layout.chips, miner.model);
            assert.equal(data.chipsTemp[0].length, layout.chips, miner.model);
            assert.ok(data.fans.length >= 2, miner.model);
            assert.deepEqual(data.pools.map((p) => p.url), farm.get(miner.id).pools.map((p) => p.url));
            assert.match(data.sysLog, /^\[cgminer\] Started cgminer 4\.11\.1 on /);
            assert.equal(data.kernelLog, 'Avalon does not offer the capability to upload the Kernel Log via API');
            assert.equal(data.errors, null);
            assert.equal(data.psu, null);
            assert.deepEqual(data.networkConfig, {
                hostname: '', dhcp: true, ipaddress: miner.address, netmask: '255.0.0.0', gateway: '127.0.0.1', dnsservers: '127.0.0.1',
            });
            assert.equal(data.minerConfig.ledOn, false);
        }
        // The miners' single-threaded APIs were never asked twice at once.
        for (const { miner } of devices) assert.equal(farm.get(miner.id).apiOverlaps, 0, miner.model);
    });

    // Pushes one command and waits for its exact reply on the publish channel.
    async function command(device, action, config, reply = `{"${action}": "OK", "replyToId": "${device.id}"}`) {
        const channel = cloud.channelsOf(device.id).publish;
        const since = cloud.log.lastSeq;
        const delivered = await cloud.pushCommand(device.id, { action, config }, { wait: 10000 });
        assert.equal(delivered, 1, `${action} delivered`);
        const [answer] = await cloud.waitFor(
            'publication',
            { channel, raw: (raw) => raw.startsWith(`{"${action}"`) },
            { since, timeoutMs: 20000 },
        );
        assert.equal(answer.raw, reply);
    }

    // The instructions a command sent; the collections' own reports run meanwhile.
    const REPORTS = ['0,ip', '0,dns', '0,led,1-255', '0,workmode,get'];
    const instructionsSince = (device, seq) =>
        farm.requests(device.miner.id, { since: seq })
            .filter((r) => r.command === 'ascset' && !REPORTS.includes(r.parameter))
            .map((r) => r.parameter);

    test('every cloud command changes the simulated miner and is answered exactly', async () => {
        const device = devices[0];
        const id = device.miner.id;
        const state = () => farm.get(id);
        await waitFor(() => /Updated publish client and channel/.test(agent.log()), { what: 'the command routine' });

        await command(device, 'led_on', {});
        assert.equal(state().led, true);
        await command(device, 'led_off', {});
        assert.equal(state().led, false);
        await command(device, 'toggle_led', {});
        assert.equal(state().led, true);

        await command(device, 'stop_mining', {});
        assert.equal(state().mining, false);
        await waitFor(() => payloads(cloud, device.id).at(-1)?.data.chains.length === 0, { what: 'a publication of a stopped miner' });
        for (const action of ['start_mining', 'restart_mining', 'reboot']) {
            const seq = farm.requests(id).at(-1).seq;
            await command(device, action, {});
            assert.deepEqual(instructionsSince(device, seq), ['0,reboot,0'], action);
            assert.equal(state().mining, true, action);
        }

        await command(device, 'get_overclock_data', {},
            `{"get_overclock_data": "OK", "profile": "{\\"avalon\\":{\\"profile_data\\":[\\"normal mode\\",\\"performance mode\\"],\\"currentMode\\":\\"performance mode\\"}}", "replyToId": "${device.id}"}`);
        await command(device, 'change_overclock', { data: { profile_name: 'normal mode' } });
        assert.equal(state().workMode, 0);
        await command(device, 'change_overclock', { data: { profile_name: 'turbo' } },
            `{"change_overclock": "Error change_overclock: avalonChangeOperatingMode", "replyToId": "${device.id}"}`);

        const pools = [1, 2, 3].map((n) => ({ url: `stratum+tcp://it${n}.example:3333`, user: `it&w${n}`, pass: `p=${n}` }));
        await command(device, 'change_miner_config', { pools });
        assert.deepEqual(state().pools, pools);
        const [form] = farm.requests(id).filter((r) => r.path === '/cgconf.cgi');
        assert.equal(form.body,
            'pool1=stratum%2Btcp%3A%2F%2Fit1.example%3A3333&worker1=it%26w1&passwd1=p%3D1' +
            '&pool2=stratum%2Btcp%3A%2F%2Fit2.example%3A3333&worker2=it%26w2&passwd2=p%3D2' +
            '&pool3=stratum%2Btcp%3A%2F%2Fit3.example%3A3333&worker3=it%26w3&passwd3=p%3D3');

        await command(device, 'change_password', { new: 'it&secret' });
        assert.equal(state().password, 'it&secret');
        assert.equal(storedDevice(dataDir, device.id).password, 'it&secret');
        // The log page behind Digest is read with the new password from then on.
        const changedAt = farm.requests(id).at(-1).seq;
        await waitFor(
            () => farm.requests(id, { since: changedAt }).some((r) => r.path === '/updatecglog.cgi' && r.status === 200),
            { what: 'a log read with the new password' },
        );

        await farm.patch(id, { fault: { kind: 'serverError', port: 'web' } });
        await command(device, 'change_password', { new: 'refused' },
            `{"change_password": "Error change_password: POST /admin.cgi answered HTTP 500", "replyToId": "${device.id}"}`);
        await farm.patch(id, { fault: null });
        assert.equal(state().password, 'it&secret');
    });

    test('a network change moves the miner and the agent follows it', async () => {
        const device = devices[1];
        const moved = '127.0.18.240';
        const seq = farm.requests(device.miner.id).at(-1).seq;
        await command(device, 'change_network_config', { protocol: 'static', ip: moved, mask: '255.0.0.0', gateway: '127.0.0.1', dnsservers: '127.0.0.1' });
        assert.deepEqual(instructionsSince(device, seq), ['0,ip,s,127.0.18.240, 255.0.0.0, 127.0.0.1', '0,dns, 127.0.0.1', '0,reboot,0']);
        assert.equal(farm.get(device.miner.id).address, moved);
        assert.equal(storedDevice(dataDir, device.id).ip, moved);
        await waitFor(() => payloads(cloud, device.id).some((e) => e.data.ip === moved), { what: 'a publication from the new address' });
        const { data } = payloads(cloud, device.id).at(-1);
        assert.equal(data.networkConfig.dhcp, false);
        assert.equal(data.networkConfig.ipaddress, moved);
    });
});
