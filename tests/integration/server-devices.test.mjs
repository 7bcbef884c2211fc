// Authorising, scanning, registering, listing, changing credentials and removing miners through
// the real agent's local API, against simulated miners and the fake cloud.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';

import { startFakeCloud } from '../../tools/fakecloud/index.js';
import { startFarm } from '../../tools/farmsim/index.js';
import {
    freePort, json, machineAddress, missingPrerequisite, prepareDataDir, query, removeDir,
    request, skipUnlessPresent, startAgent,
} from './support/agent.mjs';

const TOKEN = '3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b';
const UNKNOWN = '00000000-0000-4000-8000-000000000000';

describe('device management through the local API', { skip: skipUnlessPresent(missingPrerequisite()) }, () => {
    let cloud, farm, dir, agent, port;

    before(async () => {
        cloud = await startFakeCloud({ port: 0, tokens: { [TOKEN]: 'North Farm' } });
        farm = await startFarm({
            count: 0, base: '127.0.61.1', controlPort: 0,
            // The build's probe password, so identifying a miner finds its MAC.
            miners: ['Antminer S19j Pro', 'Antminer S9j', 'Antminer L3+'].map((model) => ({ model, password: 'qvjx' })),
        });
        port = await freePort('0.0.0.0');
        dir = prepareDataDir({ config: { port, networkLocalListing: false } });
        // The cloud's real-time link too: without it a device's publication routine collects
        // once per failed connect, right after the controller takes it.
        agent = await startAgent(dir, { args: ['--cloud-url', cloud.restUrl, '--realtime-url', cloud.realtimeUrl] });
    });
    after(async () => {
        await agent?.stop();
        await farm?.close();
        await cloud?.close();
        if (dir) removeDir(dir);
    });

    const post = (pathname, body, headers) => request(port, 'POST', pathname, { body, headers });

    test('authorisation', async () => {
        const refused = await post('/api/v1/devices/authorization', { token: UNKNOWN });
        assert.equal(refused.status, 403);
        assert.deepEqual(json(refused), { message: 'Invalid API key' });
        assert.deepEqual(query(dir, 'SELECT key FROM tokens'), []);

        const accepted = await post('/api/v1/devices/authorization', { Token: TOKEN });
        assert.equal(accepted.status, 200);
        assert.deepEqual(json(accepted), { message: 'Authorization successful.' });
        assert.deepEqual(query(dir, 'SELECT key, name FROM tokens'), [{ key: TOKEN, name: 'North Farm' }]);
        const cookie = accepted.headers['set-cookie']?.[0] ?? '';
        assert.match(cookie, /^vetra_session=[0-9a-f]{64}; Path=\/; HttpOnly; SameSite=Strict$/);

        const address = machineAddress();
        if (address) {
            const bare = await request(port, 'GET', '/api/v1/devices/list', { address });
            assert.equal(bare.status, 401);
            const withSession = await request(port, 'GET', '/api/v1/devices/list', {
                address, headers: { Cookie: cookie.split(';')[0] },
            });
            assert.equal(withSession.status, 200);
        }
    });

    test('miner types and scanning', async () => {
        const types = json(await request(port, 'GET', '/api/v1/devices/miner_types'));
        assert.equal(types.status, 'OK');
        assert.ok(types.result.length > 0);
        // The hub manages Whatsminers: their types are offered with the others.
        assert.ok(types.result.some((type) => type.title === 'Whatsminer M30S++'));

        const [s19, s9, l3] = farm.list();
        // A managed miner, and an open port with no miner behind it.
        query(dir, `INSERT INTO devices (id, ip, user, password, jwtoken, model, mac, correctpassword, tokenkey)
                 VALUES (41, '${s9.address}', 'root', 'qvjx', 'jwt', 'antminer_s9', '${s9.mac}', 1, '${TOKEN}')`);
        const notAMiner = net.createServer((socket) => socket.destroy());
        await new Promise((r) => notAMiner.listen(4028, '127.0.61.9', r));
        try {
            const scan = json(await post('/api/v1/devices/scan_network', {
                ips: [{ type: 'range', value: '127.0.61.1-127.0.61.10' }],
            }));
            const found = scan.result.devices;
            assert.deepEqual(found.map((d) => d.ip), [s19.address, l3.address, '127.0.61.9']);
            assert.equal(found[0].type_code, 'antminer_s19j_pro');
            assert.equal(found[0].mac, s19.mac);
            assert.equal(found[1].type_code, 'antminer_l3_plus');
            assert.deepEqual(found[2], { ip: '127.0.61.9', model: 'undefined', mac: '', type_code: 'undefined', typeId: 0 });
        } finally {
            notAMiner.close();
            query(dir, 'DELETE FROM devices WHERE id = 41');
        }
    });

    test('registration, credentials and removal', async () => {
        const [, , l3] = farm.list();
        const item = (ip, password, code) => ({ ip, login: 'root', password, type_code: code, token: TOKEN });
        const first = json(await post('/api/v1/devices/append', {
            devices: [item(l3.address, 'wrong', 'antminer_l3_plus'), item('0.0.0.0', 'any', 'antminer_s9')],
        }));
        assert.deepEqual(first.result.devices[0], { ip: l3.address, status: 'ERROR', message: 'invalid credentials' });
        assert.equal(cloud.requests({ endpoint: 'create', path: '/api/v1/miners/create/antminer_l3_plus' }).length, 0);

        const unknown = await request(port, 'DELETE', '/api/v1/devices/remove', { body: { id: 999 } });
        assert.deepEqual(json(unknown), { result: '' });
        const destroyUnknown = cloud.requests({ endpoint: 'destroy', path: '/api/v1/miners/destroy/999' });
        assert.equal(destroyUnknown.length, 1);
        assert.equal(destroyUnknown[0].apiToken, null);

        assert.deepEqual(first.result.devices[1], { ip: '0.0.0.0', status: 'OK', message: '' });
        const twice = json(await post('/api/v1/devices/append', { devices: [item('0.0.0.0', 'any', 'antminer_s9')] }));
        assert.equal(twice.result.devices[0].status, 'ERROR');

        const list = json(await request(port, 'GET', '/api/v1/devices/list'));
        assert.equal(list.result.devices.length, 1);
        const managed = list.result.devices[0];
        assert.deepEqual({ ...managed, id: 0 }, {
            id: 0, ip: '0.0.0.0', model: 'antminer_s9', mac: 'C8:11:16:00:1A:7E', correct_password: true, token: TOKEN,
        });

        const changed = await request(port, 'PATCH', '/api/v1/devices/change_password', {
            body: { id: managed.id, login: 'admin', password: 'new' },
        });
        assert.deepEqual(json(changed), { message: 'OK' });
        assert.deepEqual(query(dir, `SELECT user, password FROM devices WHERE id = ${managed.id}`), [{ user: 'admin', password: 'new' }]);

        const removed = await request(port, 'DELETE', '/api/v1/devices/remove', { body: { id: managed.id } });
        assert.deepEqual(json(removed), { result: 'Miner deleted.' });
        assert.deepEqual(query(dir, 'SELECT id FROM devices'), []);
    });

    // Registration builds the device once, reads its state once and hands it to the controller
    // as built: the controller neither detects the firmware again nor collects at once.
    test('a registered miner is read once before the controller takes it', async () => {
        const [s19] = farm.list();
        farm.clearRequests(s19.id);
        const added = json(await post('/api/v1/devices/append', {
            devices: [{ ip: s19.address, login: 'root', password: 'qvjx', type_code: 'antminer_s19j_pro', token: TOKEN }],
        }));
        assert.deepEqual(added.result.devices[0], { ip: s19.address, status: 'OK', message: '' });
        // Each source a command read: a joined command ("stats+version+pools") reads each of its
        // parts.
        const commands = farm
            .requests(s19.id)
            .filter((r) => r.port === 'api')
            .flatMap((r) => r.command.split('+'));
        // Detection reads "version" and "stats" once; the one collection reads each once more.
        assert.deepEqual(commands.filter((c) => c === 'stats').length, 2, commands.join(' '));
        assert.deepEqual(commands.filter((c) => c === 'version').length, 2, commands.join(' '));
        assert.deepEqual(commands.filter((c) => c === 'pools').length, 1, commands.join(' '));

        const list = json(await request(port, 'GET', '/api/v1/devices/list'));
        const managed = list.result.devices.find((d) => d.ip === s19.address);
        assert.ok(managed, JSON.stringify(list));
        await request(port, 'DELETE', '/api/v1/devices/remove', { body: { id: managed.id } });
    });
});
