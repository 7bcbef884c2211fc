// The fake's protocol v1 side, checked with the official centrifuge@2.8.5 client.
import { describe, it, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import CentrifugeV1 from 'centrifuge-v1';
import WebSocket from 'ws';
import { startFakeCloud } from '../index.js';
import { signJwt } from '../lib/jwt.js';
import { API_TOKEN, OTHER_TOKEN, registerMiner, nextEvent, delay } from '../test-support/helpers.mjs';

describe('real-time protocol v1 with centrifuge@2.8.5', () => {
    let cloud;
    let clients = [];

    function client(token, { query = '?cf_protocol_version=v1', ...options } = {}) {
        const c = new CentrifugeV1(cloud.realtimeUrl + query, { websocket: WebSocket, minRetry: 50, maxRetry: 200, ...options });
        c.setToken(token);
        c.on('error', () => {});
        clients.push(c);
        return c;
    }

    async function commandConnection(device, options) {
        const c = client(device.token, options);
        const publications = [];
        const sub = c.subscribe(device.channels.command, { publish: (ctx) => publications.push(ctx.data) });
        const subscribed = nextEvent(sub, 'subscribe');
        c.connect();
        await subscribed;
        return { c, sub, publications };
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

    for (const { name, query } of [
        { name: 'asked for in the URL', query: '?cf_protocol_version=v1' },
        { name: 'recognised from the first command', query: '' },
    ]) {
        it(`delivers commands and records publications, protocol ${name}`, async () => {
            const device = await registerMiner(cloud);
            const { c, sub } = await commandConnection(device, { query });
            assert.equal(cloud.connections()[0].protocol, 'v1');

            const received = nextEvent(sub, 'publish');
            assert.equal(await cloud.pushCommand(device.id, { action: 'led_on', config: { seconds: 5 } }), 1);
            assert.deepEqual((await received).data, { action: 'led_on', config: { seconds: 5 } });

            await c.publish(device.channels.publish, { led_on: 'OK', replyToId: String(device.id) });
            const [publication] = cloud.publications();
            assert.equal(publication.protocol, 'v1');
            assert.equal(publication.deviceId, String(device.id));
            assert.deepEqual(publication.data, { led_on: 'OK', replyToId: String(device.id) });
        });
    }

    it('answers the client pings', async () => {
        const device = await registerMiner(cloud);
        const { c } = await commandConnection(device, { pingInterval: 200, pongWaitTimeout: 150 });
        const disconnects = [];
        c.on('disconnect', (ctx) => disconnects.push(ctx));
        await delay(1000);
        assert.deepEqual(disconnects, []);
        assert.equal(c.isConnected(), true);
    });

    it('refuses a forged token and tells the client not to reconnect', async () => {
        const device = await registerMiner(cloud);
        const c = client(signJwt({ sub: String(device.id) }, 'wrong secret'));
        const disconnected = nextEvent(c, 'disconnect');
        c.connect();
        assert.deepEqual(await disconnected, { reason: 'invalid token', reconnect: false });
    });

    it('answers an expired token with 109 and connects after the client refreshes it', async () => {
        const device = await registerMiner(cloud);
        const expired = signJwt({ sub: String(device.id), exp: Math.floor(Date.now() / 1000) - 1 }, cloud.secret);
        let refreshes = 0;
        const c = client(expired, {
            onRefresh: (ctx, cb) => {
                refreshes += 1;
                cb({ status: 200, data: { token: device.token } });
            },
        });
        const connected = nextEvent(c, 'connect');
        c.connect();
        await connected;
        assert.equal(refreshes, 1);
        assert.equal(cloud.events('connect-refused')[0].error.code, 109);
    });

    it('refreshes an expiring token on the open connection', async () => {
        const device = await registerMiner(cloud);
        const c = client(cloud.issueDeviceToken(device.id, API_TOKEN, { ttl: 2 }), {
            // The new token does not expire, so the client schedules no further refresh.
            onRefresh: (ctx, cb) => cb({ status: 200, data: { token: cloud.issueDeviceToken(device.id, API_TOKEN, { ttl: 0 }) } }),
        });
        c.connect();
        await nextEvent(c, 'connect');
        assert.notEqual(cloud.connections()[0].expiresAt, null);
        const [refresh] = await cloud.waitFor('refresh', {}, { timeoutMs: 5000 });
        assert.equal(refresh.deviceId, String(device.id));
        assert.equal(cloud.connections()[0].expiresAt, null);
        // Replies come in order: once this one is in, the client has its refresh reply too, and
        // disconnecting leaves no refresh of the client pending.
        await c.publish(device.channels.publish, { after: 'refresh' });
    });

    it('denies channels outside the token rights', async () => {
        const device = await registerMiner(cloud);
        const stranger = await registerMiner(cloud, { token: OTHER_TOKEN });
        const { c } = await commandConnection(device);
        const foreign = c.subscribe(stranger.channels.command);
        assert.equal((await nextEvent(foreign, 'error')).code, 103);
        await assert.rejects(c.publish(stranger.channels.publish, { x: 1 }), (e) => e.code === 103);
        assert.equal(cloud.publications().length, 0);
    });

    it('closes with a JSON advice: reconnect unless the code is terminal', async () => {
        const device = await registerMiner(cloud);
        const { c } = await commandConnection(device);

        const first = nextEvent(c, 'disconnect');
        cloud.disconnect({ deviceId: device.id }, { code: 4000, reason: 'rebalance' });
        assert.deepEqual(await first, { reason: 'rebalance', reconnect: true });
        await nextEvent(c, 'connect');

        const second = nextEvent(c, 'disconnect');
        cloud.disconnect({ deviceId: device.id }, { code: 3500, reason: 'device removed' });
        assert.deepEqual(await second, { reason: 'device removed', reconnect: false });
        await delay(300);
        assert.equal(c.isConnected(), false);
    });
});
