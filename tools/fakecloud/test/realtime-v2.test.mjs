// The fake's protocol v2 side, checked with the official centrifuge@5 client.
import { describe, it, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Centrifuge } from 'centrifuge';
import WebSocket from 'ws';
import { startFakeCloud } from '../index.js';
import { signJwt } from '../lib/jwt.js';
import { API_TOKEN, OTHER_TOKEN, registerMiner, nextEvent, delay } from '../test-support/helpers.mjs';

describe('real-time protocol v2 with centrifuge@5', () => {
    let cloud;
    let clients = [];

    function client(token, options = {}) {
        const c = new Centrifuge(cloud.realtimeUrl, { websocket: WebSocket, token, minReconnectDelay: 50, maxReconnectDelay: 200, ...options });
        c.on('error', () => {});
        clients.push(c);
        return c;
    }

    // A device's command connection: subscribed to its command channel and connected.
    async function commandConnection(device, options) {
        const c = client(device.token, options);
        const sub = c.newSubscription(device.channels.command);
        const subscribed = nextEvent(sub, 'subscribed');
        sub.subscribe();
        c.connect();
        await subscribed;
        return { c, sub };
    }

    before(async () => {
        cloud = await startFakeCloud({ tokens: { [API_TOKEN]: 'North Farm', [OTHER_TOKEN]: 'South Farm' } });
    });
    after(() => cloud.close());
    beforeEach(() => cloud.reset());
    afterEach(() => {
        for (const c of clients) c.disconnect();
        clients = [];
    });

    it('delivers a pushed command and records what the device publishes', async () => {
        const device = await registerMiner(cloud);
        const { c, sub } = await commandConnection(device);
        const [connection] = cloud.connections();
        assert.equal(connection.protocol, 'v2');
        assert.equal(connection.deviceId, String(device.id));

        const received = nextEvent(sub, 'publication');
        const delivered = await cloud.pushCommand(device.id, { action: 'reboot', config: {} });
        assert.equal(delivered, 1);
        assert.deepEqual((await received).data, { action: 'reboot', config: {} });

        await c.publish(device.channels.publish, { reboot: 'OK', replyToId: String(device.id) });
        const [publication] = cloud.publications();
        assert.equal(publication.channel, `public:miners#${API_TOKEN}`);
        assert.equal(publication.deviceId, String(device.id));
        assert.equal(publication.protocol, 'v2');
        assert.deepEqual(publication.data, { reboot: 'OK', replyToId: String(device.id) });
    });

    it('refuses a token with a wrong signature with a terminal close', async () => {
        const device = await registerMiner(cloud);
        const forged = signJwt({ sub: String(device.id), caps: [] }, 'not the secret');
        const c = client(forged);
        const disconnected = nextEvent(c, 'disconnected');
        c.connect();
        const ctx = await disconnected;
        assert.deepEqual([ctx.code, ctx.reason], [3500, 'invalid token']);
        await delay(300);
        assert.equal(c.state, 'disconnected', 'no reconnection after a terminal code');
        assert.equal(cloud.events('connect').length, 0);
    });

    it('answers an expired token with error 109 and accepts the refreshed one', async () => {
        const device = await registerMiner(cloud);
        const expired = signJwt({ sub: String(device.id), exp: Math.floor(Date.now() / 1000) - 5 }, cloud.secret);
        let tokensAsked = 0;
        const c = client(expired, {
            getToken: async () => {
                tokensAsked += 1;
                return device.token;
            },
        });
        const error = nextEvent(c, 'error', (ctx) => ctx.type === 'connect');
        const connected = nextEvent(c, 'connected');
        c.connect();
        assert.equal((await error).error.code, 109);
        await connected;
        assert.equal(tokensAsked, 1);
        const [refusal] = cloud.events('connect-refused');
        assert.deepEqual(refusal.error, { code: 109, message: 'token expired' });
    });

    it('announces token expiry and keeps a connection whose token is refreshed', async () => {
        cloud.setTokenTtl(3); // long enough to be still valid at connect on a busy machine
        const device = await registerMiner(cloud);
        let refreshes = 0;
        const c = client(device.token, {
            getToken: async () => {
                refreshes += 1;
                return cloud.issueDeviceToken(device.id, API_TOKEN, { ttl: 60 });
            },
        });
        c.connect();
        await nextEvent(c, 'connected');
        await cloud.waitFor('refresh', { deviceId: device.id }, { timeoutMs: 6000 });
        await delay(1200);
        assert.equal(refreshes, 1);
        assert.equal(c.state, 'connected');
        assert.equal(cloud.events('disconnect').length, 0, 'the refreshed connection is not closed at the old expiry');
    });

    it('closes a connection whose token expired without refresh', async () => {
        cloud.updateSettings({ expiredCloseDelayMs: 0 });
        const device = await registerMiner(cloud);
        const shortLived = cloud.issueDeviceToken(device.id, API_TOKEN, { ttl: 2 });
        const c = client(shortLived, { getToken: () => new Promise(() => {}) }); // never answers
        const connected = nextEvent(c, 'connected');
        c.connect();
        await connected;
        const [closed] = await cloud.waitFor('disconnect', { by: 'server' }, { timeoutMs: 5000 });
        assert.deepEqual([closed.code, closed.reason], [3005, 'connection expired']);
    });

    it('denies channels outside the token rights', async () => {
        const device = await registerMiner(cloud);
        const neighbour = await registerMiner(cloud);
        const stranger = await registerMiner(cloud, { token: OTHER_TOKEN });
        const { c } = await commandConnection(device);

        const cases = [
            { channel: neighbour.channels.command, code: 103 },
            { channel: stranger.channels.command, code: 103 },
            { channel: device.channels.publish, code: 103 },
            { channel: `secret:miners#${API_TOKEN}`, code: 102 },
        ];
        for (const { channel, code } of cases) {
            const sub = c.newSubscription(channel);
            const unsubscribed = nextEvent(sub, 'unsubscribed');
            sub.subscribe();
            assert.equal((await unsubscribed).code, code, `subscribe ${channel}`);
            c.removeSubscription(sub);
        }
        for (const channel of [stranger.channels.publish, device.channels.command]) {
            await assert.rejects(c.publish(channel, { x: 1 }), (e) => e.code === 103, `publish ${channel}`);
        }
        assert.equal(cloud.publications().length, 0);
        assert.equal(c.state, 'connected', 'refusals leave the connection open');
    });

    it('closes connections with a chosen code: terminal codes end them, others reconnect', async () => {
        const device = await registerMiner(cloud);
        const { c } = await commandConnection(device);

        const reconnecting = nextEvent(c, 'connecting');
        assert.equal(cloud.disconnect({ deviceId: device.id }, { code: 4001, reason: 'try again' }), 1);
        assert.deepEqual(await reconnecting.then((ctx) => [ctx.code, ctx.reason]), [4001, 'try again']);
        await nextEvent(c, 'connected');
        await cloud.waitFor('subscribe', { deviceId: device.id }, { count: 2 });

        const disconnected = nextEvent(c, 'disconnected');
        cloud.disconnect({ deviceId: device.id }, { code: 4501, reason: 'device removed' });
        assert.deepEqual(await disconnected.then((ctx) => [ctx.code, ctx.reason]), [4501, 'device removed']);
        await delay(300);
        assert.equal(c.state, 'disconnected');
    });

    it('keeps a link whose client answers pings, and lets the client notice missing pings', async () => {
        cloud.updateSettings({ pingInterval: 1, pongTimeoutMs: 600 });
        const device = await registerMiner(cloud);
        const { c } = await commandConnection(device, { maxServerPingDelay: 800 });
        await delay(2300);
        assert.equal(c.state, 'connected', 'pongs arrive in time');
        assert.equal(cloud.events('disconnect').length, 0);

        cloud.addFault({ target: 'realtime', match: { command: 'server-ping' }, action: { drop: true }, always: true });
        const lost = await nextEvent(c, 'connecting', () => true, 4000);
        assert.deepEqual([lost.code, lost.reason], [2, 'no ping']);
    });
});
