// The live state and the Prometheus scrape of the real agent managing simulated miners: a
// miner that stops answering turns offline within two publication periods and comes back, and
// /metrics reads as the Prometheus text format (checked by a parser of that format).

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import parsePrometheusTextFormat from 'parse-prometheus-text-format';
import http from 'node:http';
import { gunzipSync } from 'node:zlib';

import { startFakeCloud } from '../../tools/fakecloud/index.js';
import { startFarm } from '../../tools/farmsim/index.js';
import {
    freePort, json, missingPrerequisite, prepareDataDir, removeDir, request, skipUnlessPresent, startAgent, waitFor,
} from './support/agent.mjs';

const TOKEN = '3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b';
const PERIOD_MS = 5000;

describe('live state and metrics of managed miners', { skip: skipUnlessPresent(missingPrerequisite()) }, () => {
    let cloud, farm, dir, agent, port;
    const get = (pathname) => request(port, 'GET', pathname);
    const post = (pathname, body) => request(port, 'POST', pathname, { body });
    const live = async () => json(await get('/api/v1/devices/state')).result;
    const statusOf = async (ip) => (await live()).devices.find((device) => device.ip === ip)?.status;
    const scrape = async () => {
        const answer = await get('/metrics');
        assert.equal(answer.status, 200);
        assert.equal(answer.headers['content-type'], 'text/plain; version=0.0.4; charset=utf-8');
        return new Map(parsePrometheusTextFormat(answer.body).map((family) => [family.name, family]));
    };

    before(async () => {
        cloud = await startFakeCloud({ port: 0, tokens: { [TOKEN]: 'North Farm' } });
        farm = await startFarm({
            count: 0, base: '127.0.64.1', controlPort: 0,
            miners: ['Antminer S19j Pro', 'Antminer L3+'].map((model) => ({ model, password: 'qvjx' })),
        });
        port = await freePort();
        dir = prepareDataDir({ config: { port, wsWriteTimeout: PERIOD_MS } });
        agent = await startAgent(dir, { args: ['--cloud-url', cloud.restUrl, '--realtime-url', cloud.realtimeUrl] });
    });
    after(async () => {
        await agent?.stop();
        await farm?.close();
        await cloud?.close();
        if (dir) removeDir(dir);
    });

    test('without a token the live state is closed and the local scrape open', async () => {
        const answer = await get('/api/v1/devices/state');
        assert.equal(answer.status, 401);
        assert.equal(answer.body, '');
        // A Prometheus beside a fresh hub already reads it.
        assert.equal((await get('/metrics')).status, 200);
    });

    test('registered miners show as answering, with their readings', async () => {
        assert.equal((await post('/api/v1/devices/authorization', { token: TOKEN })).status, 200);
        const devices = farm.list().map((miner) => ({
            ip: miner.address, login: 'root', password: 'qvjx', type_code: 'antminer_s19j_pro', token: TOKEN,
        }));
        const added = json(await post('/api/v1/devices/append', { devices }));
        assert.deepEqual(added.result.devices.map((d) => d.status), ['OK', 'OK']);

        const state = await live();
        assert.equal(state.period_ms, PERIOD_MS);
        assert.deepEqual(state.counts, { ok: 2, hashing: 2, sleeping: 0, degraded: 0, invalid_credentials: 0, offline: 0 });
        for (const device of state.devices) {
            assert.equal(device.status, 'ok');
            assert.ok(device.hashrate > 0, JSON.stringify(device));
            assert.ok(device.max_chip_temp > 0, JSON.stringify(device));
            assert.ok(device.fans.length > 0);
            assert.ok(Math.abs(device.last_seen - state.now) < 3 * PERIOD_MS);
        }
    });

    test('/metrics is Prometheus text with stable labels per miner and the agent\'s own figures', async () => {
        const [s19, l3] = farm.list();
        const families = await scrape();
        assert.equal(families.get('vetra_miner_up').type, 'GAUGE');
        const up = families.get('vetra_miner_up').metrics;
        assert.deepEqual(up.map((m) => [m.labels.address, m.value]).sort(), [[s19.address, '1'], [l3.address, '1']]);
        for (const metric of up) {
            assert.deepEqual(Object.keys(metric.labels).sort(), ['address', 'device_id', 'model']);
            assert.equal(metric.labels.model, 'antminer_s19j_pro');
        }
        assert.ok(families.get('vetra_miner_hashrate_ghs').metrics.every((m) => Number(m.value) > 0));
        assert.ok(families.get('vetra_miner_fan_rpm').metrics.every((m) => 'fan' in m.labels));
        assert.ok(families.get('vetra_miner_chip_temperature_celsius').metrics.length >= 2);
        assert.equal(families.get('vetra_devices').metrics[0].value, '2');
        assert.equal(families.get('vetra_publications_total').type, 'COUNTER');
        const published = Number(families.get('vetra_publications_total').metrics[0].value);
        await waitFor(async () => Number((await scrape()).get('vetra_publications_total').metrics[0].value) > published, {
            timeoutMs: 4 * PERIOD_MS, what: 'another publication',
        });
    });

    test('the console comes compressed once at build time, its hashed files cacheable for good', async () => {
        const index = await get('/miners');
        assert.equal(index.headers['cache-control'], 'no-cache');
        const script = index.body.match(/src="(\/assets\/[^"]+\.js)"/)?.[1];
        assert.ok(script, index.body);
        const plain = await new Promise((resolve, reject) => {
            http.get({ host: '127.0.0.1', port, path: script, agent: false }, (res) => {
                const chunks = [];
                res.on('data', (chunk) => chunks.push(chunk));
                res.on('end', () => resolve({ headers: res.headers, body: Buffer.concat(chunks) }));
            }).on('error', reject);
        });
        const packed = await new Promise((resolve, reject) => {
            http.get({ host: '127.0.0.1', port, path: script, agent: false, headers: { 'Accept-Encoding': 'gzip, deflate, br' } }, (res) => {
                const chunks = [];
                res.on('data', (chunk) => chunks.push(chunk));
                res.on('end', () => resolve({ headers: res.headers, body: Buffer.concat(chunks) }));
            }).on('error', reject);
        });
        assert.equal(plain.headers['content-encoding'], undefined);
        assert.equal(packed.headers['content-encoding'], 'gzip');
        assert.equal(packed.headers['cache-control'], 'public, max-age=31536000, immutable');
        assert.equal(packed.headers.vary, 'Accept-Encoding');
        assert.ok(packed.body.length < plain.body.length / 2, `${packed.body.length} of ${plain.body.length} bytes`);
        assert.ok(gunzipSync(packed.body).equals(plain.body));
    });

    test('a miner that stops answering turns offline within two periods, and back', async () => {
        const [s19] = farm.list();
        await farm.patch(s19.address, { fault: 'refusing' });
        const switchedOff = Date.now();
        await waitFor(async () => (await statusOf(s19.address)) === 'offline', { timeoutMs: 2 * PERIOD_MS + 2000, what: 'offline' });
        const took = Date.now() - switchedOff;
        assert.ok(took <= 2 * PERIOD_MS + 2000, `offline after ${took} ms`);

        const families = await scrape();
        const upOf = (address) => families.get('vetra_miner_up').metrics.find((m) => m.labels.address === address).value;
        assert.equal(upOf(s19.address), '0');
        assert.ok(!families.get('vetra_miner_hashrate_ghs').metrics.some((m) => m.labels.address === s19.address));
        assert.equal(families.get('vetra_devices_online').metrics[0].value, '1');

        await farm.patch(s19.address, { fault: null });
        await waitFor(async () => (await statusOf(s19.address)) === 'ok', { timeoutMs: 2 * PERIOD_MS + 2000, what: 'back online' });
    });
});
