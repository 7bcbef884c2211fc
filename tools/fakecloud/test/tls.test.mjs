import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { Centrifuge } from 'centrifuge';
import CentrifugeV1 from 'centrifuge-v1';
import { startFakeCloud } from '../index.js';
import { API_TOKEN, call, registerMiner, nextEvent, webSocketTrusting } from '../test-support/helpers.mjs';

describe('TLS with a CA made at start', () => {
    let cloud;
    let ca;

    before(async () => {
        cloud = await startFakeCloud({ tls: true, tokens: { [API_TOKEN]: 'North Farm' } });
        ca = readFileSync(cloud.caFile);
    });
    after(() => cloud.close());

    it('serves HTTPS that verifies against ca.pem only, for 127.0.0.1 and localhost', async () => {
        assert.match(cloud.restUrl, /^https:\/\/127\.0\.0\.1:\d+$/);
        assert.match(cloud.realtimeUrl, /^wss:\/\/127\.0\.0\.1:\d+\/connection\/websocket$/);
        for (const base of [cloud.restUrl, cloud.restUrl.replace('127.0.0.1', 'localhost')]) {
            const reply = await call(`${base}/api/v1/auth/hub/check-token`, { token: API_TOKEN, ca });
            assert.equal(reply.status, 200, base);
        }
        await assert.rejects(call(`${cloud.restUrl}/api/v1/miner-types`), /self-signed|unable to verify|certificate/i);
    });

    it('serves WSS to both official clients', async () => {
        const device = await registerMiner(cloud, { ca });
        const TrustingWebSocket = webSocketTrusting(ca);

        const modern = new Centrifuge(cloud.realtimeUrl, { websocket: TrustingWebSocket, token: device.token });
        const sub = modern.newSubscription(device.channels.command);
        const subscribed = nextEvent(sub, 'subscribed');
        sub.subscribe();
        modern.connect();
        await subscribed;
        const received = nextEvent(sub, 'publication');
        await cloud.pushCommand(device.id, { action: 'reboot', config: {} });
        assert.equal((await received).data.action, 'reboot');
        modern.disconnect();

        const legacy = new CentrifugeV1(`${cloud.realtimeUrl}?cf_protocol_version=v1`, { websocket: TrustingWebSocket });
        legacy.setToken(device.token);
        const connected = nextEvent(legacy, 'connect');
        legacy.connect();
        await connected;
        await legacy.publish(device.channels.publish, { state: 1 });
        assert.equal(cloud.publications({ protocol: 'v1' }).length, 1);
        legacy.disconnect();
    });

    it('removes its temporary certificate folder on close', async () => {
        const other = await startFakeCloud({ tls: true });
        const folder = dirname(other.caFile);
        assert.ok(existsSync(other.caFile));
        await other.close();
        assert.equal(existsSync(folder), false);
    });
});
