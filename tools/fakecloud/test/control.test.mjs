// The HTTP control interface and the command line.
import { describe, it, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { startFakeCloud } from '../index.js';
import { API_TOKEN, OTHER_TOKEN, call, registerMiner, rawSocket, delay } from '../test-support/helpers.mjs';

const TOOL_DIR = fileURLToPath(new URL('..', import.meta.url));

describe('control interface over HTTP', () => {
    let cloud;
    const control = (path, options) => call(`${cloud.controlUrl}${path}`, options);

    before(async () => {
        cloud = await startFakeCloud({ tokens: { [API_TOKEN]: 'North Farm' } });
    });
    after(() => cloud.close());
    beforeEach(() => cloud.reset());

    it('adds tokens and replaces the miner types', async () => {
        assert.equal((await control('/tokens', { method: 'POST', body: { token: OTHER_TOKEN, workspace: 'South' } })).status, 200);
        const check = await call(`${cloud.restUrl}/api/v1/auth/hub/check-token`, { token: OTHER_TOKEN });
        assert.equal(check.json.workspace_name, 'South');
        assert.equal((await control(`/tokens/${OTHER_TOKEN}`, { method: 'DELETE' })).json.removed, true);
        assert.equal((await call(`${cloud.restUrl}/api/v1/auth/hub/check-token`, { token: OTHER_TOKEN })).status, 401);

        const types = [{ id: 3, title: 'Antminer S21', code: 's21' }];
        await control('/miner-types', { method: 'PUT', body: types });
        assert.deepEqual((await call(`${cloud.restUrl}/api/v1/miner-types`)).json, types);
        assert.equal((await control('/miner-types', { method: 'PUT', body: { not: 'a list' } })).status, 400);
    });

    it('pushes a command to a device and long-polls what the device publishes', async () => {
        const device = await registerMiner(cloud);
        const socket = await rawSocket(cloud.realtimeUrl);
        socket.send(`{"id":1,"connect":{"token":"${device.token}"}}\n{"id":2,"subscribe":{"channel":"${device.channels.command}"}}`);
        await socket.frame((f) => f.id === 2);

        const pushed = await control('/commands', { method: 'POST', body: { deviceId: device.id, action: 'reboot', config: { delay: 1 } } });
        assert.deepEqual(pushed.json, { delivered: 1 });
        const push = await socket.frame((f) => f.push);
        assert.deepEqual(push.push.pub.data, { action: 'reboot', config: { delay: 1 } });

        const poll = control(`/publications?deviceId=${device.id}&wait=3000`);
        await delay(100);
        socket.send(`{"id":3,"publish":{"channel":"${device.channels.publish}","data":{"reboot":"OK"}}}`);
        const { json } = await poll;
        assert.equal(json.timedOut, false);
        assert.deepEqual(json.events.map((e) => e.data), [{ reboot: 'OK' }]);

        const none = await control(`/publications?deviceId=${device.id}&since=${json.lastSeq}&wait=100`);
        assert.deepEqual([none.json.events, none.json.timedOut], [[], true]);

        const connections = await control('/connections');
        assert.deepEqual(connections.json[0].subscriptions, [device.channels.command]);
        const closed = await control('/disconnect', { method: 'POST', body: { deviceId: device.id, code: 3503, reason: 'bye' } });
        assert.deepEqual(closed.json, { closed: 1 });
        assert.deepEqual(await socket.closed, { code: 3503, reason: 'bye' });
        for (const bad of [{ code: 1000 }, { code: 3000, reason: 'x'.repeat(120) }]) {
            assert.equal((await control('/disconnect', { method: 'POST', body: bad })).status, 400, JSON.stringify(bad).slice(0, 30));
        }
        assert.equal((await control('/commands', { method: 'POST', body: { deviceId: 999, action: 'reboot' } })).status, 404);
    });

    it('scripts REST faults, settings, device tokens and reset', async () => {
        const fault = await control('/faults', {
            method: 'POST',
            body: { target: 'rest', match: { endpoint: 'miner-types' }, action: { status: 502, body: 'bad gateway' } },
        });
        assert.equal(typeof fault.json.id, 'number');
        assert.equal((await call(`${cloud.restUrl}/api/v1/miner-types`)).status, 502);
        assert.equal((await control('/faults', { method: 'POST', body: { target: 'nowhere' } })).status, 400);

        assert.equal((await control('/settings', { method: 'PATCH', body: { pingInterval: 2 } })).json.pingInterval, 2);
        assert.equal((await control('/settings', { method: 'PATCH', body: { pingInterval: -1 } })).status, 400);
        assert.equal((await control('/settings', { method: 'PATCH', body: { nonsense: 1 } })).status, 400);

        const device = await registerMiner(cloud);
        const minted = await control('/device-tokens', { method: 'POST', body: { deviceId: device.id, ttl: 30 } });
        const claims = JSON.parse(Buffer.from(minted.json.token.split('.')[1], 'base64url'));
        assert.equal(claims.sub, String(device.id));
        assert.equal(claims.exp - claims.iat, 30);

        await control('/reset', { method: 'POST' });
        assert.deepEqual((await control('/miners')).json, []);
        assert.equal((await control('/settings')).json.pingInterval, 25);
        assert.equal((await control('/nowhere')).status, 404);
        assert.equal((await control('/miners', { method: 'DELETE' })).status, 405);
    });
});

describe('command line', () => {
    function startCli(args) {
        const child = spawn(process.execPath, [TOOL_DIR, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
        const lines = createInterface({ input: child.stdout });
        return { child, firstLine: once(lines, 'line').then(([line]) => line) };
    }

    it('prints its URLs, serves the given tokens and exits cleanly on SIGTERM', async () => {
        const { child, firstLine } = startCli(['--port', '0', '--json', '--ping', '5', '--token', `${API_TOKEN}:Work: Space`]);
        const urls = JSON.parse(await firstLine);
        assert.equal(urls.caFile, null);
        const reply = await call(`${urls.restUrl}/api/v1/auth/hub/check-token`, { token: API_TOKEN });
        assert.equal(reply.json.workspace_name, 'Work: Space');
        assert.equal((await call(`${urls.controlUrl}/settings`)).json.pingInterval, 5);
        child.kill('SIGTERM');
        const [code] = await once(child, 'exit');
        assert.equal(code, 0);
    });

    it('rejects a malformed token option', async () => {
        const { child } = startCli(['--port', '0', '--token', 'no-workspace']);
        const [code] = await once(child, 'exit');
        assert.equal(code, 2);
    });
});
