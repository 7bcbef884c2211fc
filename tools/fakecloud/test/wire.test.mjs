// Exact frames on the wire, seen through a bare WebSocket: what a hand-written client (the agent's)
// has to read and write.
import { describe, it, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startFakeCloud } from '../index.js';
import { API_TOKEN, registerMiner, rawSocket, delay } from '../test-support/helpers.mjs';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

describe('wire format', () => {
    let cloud;
    let device;

    before(async () => {
        cloud = await startFakeCloud({ tokens: { [API_TOKEN]: 'North Farm' } });
    });
    after(() => cloud.close());
    beforeEach(async () => {
        cloud.reset();
        device = await registerMiner(cloud);
    });

    const open = (query = '') => rawSocket(cloud.realtimeUrl + query);

    async function connectedV2() {
        const socket = await open();
        socket.send({ id: 1, connect: { token: device.token, name: 'vetrahub' } });
        await socket.frame((f) => f.id === 1);
        return socket;
    }

    it('v2: connect reply announces the ping interval and asks for pongs', async () => {
        const socket = await open();
        socket.send({ id: 1, connect: { token: device.token } });
        const reply = await socket.frame((f) => f.id === 1);
        assert.deepEqual(Object.keys(reply.connect).sort(), ['client', 'pong', 'ping', 'version'].sort());
        assert.match(reply.connect.client, UUID);
        assert.equal(reply.connect.ping, 25);
        assert.equal(reply.connect.pong, true);
        socket.ws.close();

        cloud.setTokenTtl(120);
        const expiring = await registerMiner(cloud);
        const second = await open();
        second.send({ id: 1, connect: { token: expiring.token } });
        const { connect } = await second.frame((f) => f.id === 1);
        assert.equal(connect.expires, true);
        assert.ok(connect.ttl >= 119 && connect.ttl <= 120, `ttl ${connect.ttl}`);
        second.ws.close();
    });

    it('v2: reads several frames from one message, skips blank lines and unknown members, batches replies', async () => {
        const socket = await open();
        socket.send(
            `{"id":1,"connect":{"token":"${device.token}","future":{"x":1}},"trace":"abc"}\n\n` +
                `{"id":2,"subscribe":{"channel":"${device.channels.command}"}}\n`,
        );
        await socket.frame((f) => f.id === 2);
        assert.deepEqual(socket.frames[1], { id: 2, subscribe: {} });
        assert.equal(socket.messages.length, 1, 'both replies travel in one message');
        assert.equal(socket.messages[0].split('\n').length, 2);
        socket.ws.close();
    });

    it('v2: publication data travels as embedded JSON, byte for byte both ways', async () => {
        const socket = await connectedV2();
        socket.send(`{"id":2,"subscribe":{"channel":"${device.channels.command}"}}`);
        await socket.frame((f) => f.id === 2);

        const reply = '{"reboot": "OK", "replyToId": "7"}';
        socket.send(`{"id":3,"publish":{"channel":"${device.channels.publish}","data":${reply}}}`);
        assert.deepEqual(await socket.frame((f) => f.id === 3), { id: 3, publish: {} });
        assert.equal(cloud.publications()[0].raw, reply);

        const command = '{"action":"change_password","config":{"new":"p\\"w"}}';
        await cloud.pushCommand(device.id, undefined, { raw: command });
        await socket.frame((f) => f.push);
        assert.ok(
            socket.messages.includes(`{"push":{"channel":"${device.channels.command}","pub":{"data":${command}}}}`),
            socket.messages.join('\n'),
        );
        socket.ws.close();
    });

    it('v2: pings with {} and closes a client that does not answer', async () => {
        cloud.updateSettings({ pingInterval: 1, pongTimeoutMs: 400 });
        const answering = await connectedV2();
        answering.ws.on('message', (data) => {
            if (data.toString() === '{}') answering.send('{}');
        });
        const silent = await connectedV2();
        assert.deepEqual(await silent.closed, { code: 3012, reason: 'no pong' });
        assert.ok(silent.messages.includes('{}'), 'a ping arrived first');
        assert.equal(answering.ws.readyState, WebSocket.OPEN);
        answering.ws.close();
    });

    it('v2: closes on protocol violations with terminal codes', async () => {
        cloud.updateSettings({ staleCloseDelayMs: 300 });
        const cases = [
            { name: 'invalid JSON', frames: ['{"id":1,"connect":'], close: [3501, 'bad request'] },
            { name: 'subscribe before connect', frames: ['{"id":1,"subscribe":{"channel":"x"}}'], close: [3501, 'bad request'] },
            { name: 'connect without a token', frames: ['{"id":1,"connect":{}}'], close: [3501, 'bad request'] },
            { name: 'token that is no JWT', frames: ['{"id":1,"connect":{"token":"abc"}}'], close: [3500, 'invalid token'] },
            { name: 'no connect at all', frames: [], close: [3502, 'stale'] },
        ];
        for (const c of cases) {
            const socket = await open();
            for (const frame of c.frames) socket.send(frame);
            const { code, reason } = await socket.closed;
            assert.deepEqual([code, reason], c.close, c.name);
        }
    });

    it('v2: answers unsupported commands with errors and keeps the connection', async () => {
        const socket = await connectedV2();
        socket.send('{"id":2,"rpc":{"method":"x"}}\n{"id":3,"history":{"channel":"a"}}\n{"id":4,"whatever":{}}');
        await socket.frame((f) => f.id === 4);
        assert.deepEqual(
            socket.frames.filter((f) => f.id > 1).map((f) => f.error.code),
            [104, 108, 104],
        );
        assert.equal(socket.ws.readyState, WebSocket.OPEN);
        socket.ws.close();
    });

    it('v1: replies with result members, publishes with the nested data shape', async () => {
        const socket = await open('?cf_protocol_version=v1');
        socket.send({ id: 1, params: { token: device.token, name: 'vetrahub' } });
        const connect = await socket.frame((f) => f.id === 1);
        assert.deepEqual(Object.keys(connect.result).sort(), ['client', 'version']);
        socket.send(
            `{"id":2,"method":1,"params":{"channel":"${device.channels.command}"}}\n{"id":3,"method":7}\n` +
                `{"id":4,"method":3,"params":{"channel":"${device.channels.publish}","data":{"a":1}}}`,
        );
        await socket.frame((f) => f.id === 4);
        assert.deepEqual(socket.frames.slice(1), [{ id: 2, result: {} }, { id: 3, result: {} }, { id: 4, result: {} }]);

        await cloud.pushCommand(device.id, { action: 'reboot', config: {} });
        const push = await socket.frame((f) => f.id === undefined);
        assert.deepEqual(push, { result: { channel: device.channels.command, data: { data: { action: 'reboot', config: {} } } } });

        socket.send('not json');
        const { code, reason } = await socket.closed;
        assert.equal(code, 3003);
        assert.deepEqual(JSON.parse(reason), { reason: 'bad request', reconnect: false });
    });

    it('v1: keeps the link with WebSocket ping frames', async () => {
        cloud.updateSettings({ pingInterval: 1 });
        const socket = await open('?cf_protocol_version=v1');
        const pinged = new Promise((resolve) => socket.ws.once('ping', resolve));
        socket.send({ id: 1, params: { token: device.token } });
        await pinged;
        await delay(50);
        assert.equal(socket.frames.length, 1, 'no protocol-level pings in v1');
        socket.ws.close();
    });
});

describe('real-time faults', () => {
    let cloud;
    let device;

    before(async () => {
        cloud = await startFakeCloud({ tokens: { [API_TOKEN]: 'North Farm' } });
    });
    after(() => cloud.close());
    beforeEach(async () => {
        cloud.reset();
        device = await registerMiner(cloud);
    });

    it('injects error replies, drops and delays', async () => {
        cloud.addFault({ target: 'realtime', match: { command: 'connect' }, action: { delayMs: 250 } });
        cloud.addFault({ target: 'realtime', match: { command: 'subscribe' }, action: { error: { code: 100, message: 'internal server error' } } });
        cloud.addFault({ target: 'realtime', match: { command: 'subscribe', channel: device.channels.command }, action: { drop: true } });
        const socket = await rawSocket(cloud.realtimeUrl);
        const started = Date.now();
        socket.send({ id: 1, connect: { token: device.token } });
        await socket.frame((f) => f.id === 1);
        assert.ok(Date.now() - started >= 240, 'connect reply delayed');

        socket.send({ id: 2, subscribe: { channel: device.channels.command } });
        socket.send({ id: 3, subscribe: { channel: device.channels.command } });
        socket.send({ id: 4, subscribe: { channel: device.channels.command } });
        await socket.frame((f) => f.id === 4);
        assert.deepEqual(socket.frames.slice(1), [
            { id: 2, error: { code: 100, message: 'internal server error' } },
            { id: 4, subscribe: {} },
        ]);
        socket.ws.close();
    });

    it('drops pushes to a device while its link looks alive', async () => {
        cloud.addFault({ target: 'realtime', match: { command: 'push', deviceId: device.id }, action: { drop: true } });
        const socket = await rawSocket(cloud.realtimeUrl);
        socket.send(`{"id":1,"connect":{"token":"${device.token}"}}\n{"id":2,"subscribe":{"channel":"${device.channels.command}"}}`);
        await socket.frame((f) => f.id === 2);
        assert.equal(await cloud.pushCommand(device.id, { action: 'reboot', config: {} }), 0);
        assert.equal(await cloud.pushCommand(device.id, { action: 'led_on', config: {} }), 1);
        const push = await socket.frame((f) => f.push);
        assert.equal(push.push.pub.data.action, 'led_on');
        socket.ws.close();
    });

    it('refuses the WebSocket handshake with an HTTP status, or closes with a code at connect', async () => {
        cloud.addFault({ target: 'realtime', match: { command: 'upgrade' }, action: { status: 503 } });
        const ws = new WebSocket(cloud.realtimeUrl);
        const status = await new Promise((resolve) => ws.on('unexpected-response', (req, res) => resolve(res.statusCode)));
        assert.equal(status, 503);
        ws.on('error', () => {});
        ws.terminate();

        cloud.addFault({ target: 'realtime', match: { command: 'connect' }, action: { disconnect: { code: 3504, reason: 'connection limit' } } });
        const socket = await rawSocket(cloud.realtimeUrl);
        socket.send({ id: 1, connect: { token: device.token } });
        assert.deepEqual(await socket.closed, { code: 3504, reason: 'connection limit' });
    });
});

describe('a server of one protocol generation', () => {
    const clouds = {};

    before(async () => {
        for (const protocols of ['v1', 'v2']) {
            clouds[protocols] = await startFakeCloud({ tokens: { [API_TOKEN]: 'North Farm' }, protocols });
        }
    });
    after(() => Promise.all(Object.values(clouds).map((cloud) => cloud.close())));

    const connects = {
        v1: (token) => ({ id: 1, params: { token, name: 'vetrahub' } }),
        v2: (token) => ({ id: 1, connect: { token, name: 'vetrahub' } }),
    };
    const cases = [
        // A v2 connect reads as a v1 connect without a token; a v1 connect is no v2 command.
        { served: 'v1', sent: 'v2', query: '', close: { code: 3003, reason: '{"reason":"bad request","reconnect":false}' } },
        { served: 'v1', sent: 'v1', query: '?cf_protocol_version=v1', reply: (f) => f.result?.client },
        { served: 'v1', sent: 'v1', query: '?cf_protocol_version=v2', reply: (f) => f.result?.client },
        { served: 'v2', sent: 'v1', query: '?cf_protocol_version=v1', close: { code: 3501, reason: 'bad request' } },
        { served: 'v2', sent: 'v2', query: '', reply: (f) => f.connect?.client },
    ];
    for (const c of cases) {
        it(`${c.served}-only server, ${c.sent} connect${c.query ? ` with ${c.query}` : ''}`, async () => {
            const cloud = clouds[c.served];
            const device = await registerMiner(cloud);
            const socket = await rawSocket(cloud.realtimeUrl + c.query);
            socket.send(connects[c.sent](device.token));
            if (c.close) {
                assert.deepEqual(await socket.closed, c.close);
            } else {
                await socket.frame(c.reply);
                assert.equal(cloud.connections()[0].protocol, c.served);
                socket.ws.close();
            }
        });
    }
});
