// The real agent's local service against an attacker on the LAN and on this computer: who may
// open a session from another computer, clients that send slowly or never finish, a thousand
// of them at once, malformed heads and an oversized scan. The LAN side is a network namespace
// of its own, joined by a veth pair (needs root; run under tools/isolated).

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';

import { startFakeCloud } from '../../tools/fakecloud/index.js';
import { startFarm } from '../../tools/farmsim/index.js';
import {
    freePort, json, missingPrerequisite, prepareDataDir, query, removeDir, request, startAgent, waitFor,
} from './support/agent.mjs';
import { API_TOKEN, cloudArgs, registerAndStore } from './support/cloud.mjs';
import { createClientNamespace, destroyClientNamespace, namespaceProblem } from './support/netns.mjs';
import { rawExchange, trickle } from './support/raw-http.mjs';

const OWNER = '3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b';
const INTRUDER = '7d1e2f3a-4b5c-4d6e-9f7a-8b9c0d1e2f3a';
const REFUSAL = "This API key is not known to the hub yet: add it on the hub's own computer, or sign in with a key the hub already has first";
const skip = missingPrerequisite();
const lanSkip = skip || namespaceProblem() || false;

// Resident memory of a process in KiB.
function residentKiB(pid) {
    const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
    return Number(line.split(/\s+/)[1]);
}

const descriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;

describe('from another computer of the LAN', { skip: lanSkip }, () => {
    let cloud, dir, agent, port, lan;

    before(async () => {
        cloud = await startFakeCloud({ port: 0, tokens: { [OWNER]: 'North Farm', [INTRUDER]: 'Intruder' } });
        port = await freePort('0.0.0.0');
        dir = prepareDataDir({ config: { port, networkLocalListing: false }, tokens: { [OWNER]: 'North Farm' } });
        agent = await startAgent(dir, { args: ['--cloud-url', cloud.restUrl] });
        lan = await createClientNamespace({ subnet: '10.231.9', extra: 40 });
    });
    after(async () => {
        destroyClientNamespace(lan);
        await agent?.stop();
        await cloud?.close();
        if (dir) removeDir(dir);
    });

    const remote = (method, path, options = {}) =>
        lan.call({ request: { host: lan.hostAddress, port, method, path, ...options } });

    test("another workspace's key is refused; the key the hub has opens a session", async () => {
        const intruder = await remote('POST', '/api/v1/devices/authorization', { body: { token: INTRUDER } });
        assert.equal(intruder.status, 403);
        assert.deepEqual(JSON.parse(intruder.body), { message: REFUSAL });
        assert.equal(intruder.headers['set-cookie'], undefined);
        assert.deepEqual(query(dir, 'SELECT key FROM tokens'), [{ key: OWNER }]);
        for (const path of ['/api/v1/list_tokens', '/api/v1/devices/list', '/api/v1/logs']) {
            const answer = await remote('GET', path, { headers: { 'X-API-TOKEN': INTRUDER } });
            assert.equal(answer.status, 401, path);
            assert.equal(answer.body, '', path);
        }

        const owner = await remote('POST', '/api/v1/devices/authorization', { body: { token: OWNER } });
        assert.equal(owner.status, 200);
        const cookie = owner.headers['set-cookie'][0].split(';')[0];
        const tokens = await remote('GET', '/api/v1/list_tokens', { headers: { Cookie: cookie } });
        assert.equal(tokens.status, 200);
        assert.equal(JSON.parse(tokens.body).result.tokens[0].key, OWNER);
    });

    test('1,000 connections trickle from the LAN while the console and the API answer within a second', async () => {
        const sources = lan.addresses; // 41 addresses, 25 connections each
        const held = await lan.call({
            trickle: {
                host: lan.hostAddress, port, sources, perSource: 25, everyMs: 500,
                text: `GET /api/v1/config HTTP/1.1\r\nHost: ${lan.hostAddress}:${port}\r\nX-Slow: ${'z'.repeat(200)}\r\n\r\n`,
            },
        });
        assert.equal(held.holding, 1025);
        await waitFor(() => descriptors(agent.child.pid) > 1000, { what: 'the agent to hold the connections' });
        let slowest = 0;
        let agentDescriptors = 0;
        const t0 = Date.now();
        const until = Date.now() + 15000;
        while (Date.now() < until) {
            for (const path of ['/miners', '/api/v1/config']) {
                const started = Date.now();
                const answer = await request(port, 'GET', path);
                slowest = Math.max(slowest, Date.now() - started);
                if (Date.now() - started > 500) console.log(`# ${path} answered in ${Date.now() - started} ms, ${started - t0} ms in`);
                assert.equal(answer.status, 200, path);
            }
            agentDescriptors = Math.max(agentDescriptors, descriptors(agent.child.pid));
            await new Promise((r) => setTimeout(r, 200));
        }
        const ended = await lan.call({ stopTrickle: true });
        console.log(`# slowest answer ${slowest} ms; agent descriptors up to ${agentDescriptors}; ` +
            `trickling connections opened ${ended.opened}, dropped by the agent ${ended.dropped}`);
        assert.ok(slowest < 1000, `slowest answer ${slowest} ms`);
        // Each trickling request needs 130 s to arrive: the header deadline cut every one of them.
        assert.ok(ended.dropped >= 1000, `dropped ${ended.dropped}`);
        assert.equal(agent.child.exitCode, null);
    });
});

describe('slow and malformed clients on this computer', { skip }, () => {
    let cloud, farm, dir, agent, port, device;

    before(async () => {
        cloud = await startFakeCloud({ port: 0, tls: true, tokens: { [API_TOKEN]: 'Integration Farm' } });
        farm = await startFarm({ count: 1, base: '127.0.72.2', models: ['Antminer S19j Pro'], controlPort: null });
        port = await freePort();
        dir = prepareDataDir({
            config: { wsWriteTimeout: 500, httpTimeout: 60000, requestTimeout: 1000, port },
            tokens: { [API_TOKEN]: 'Integration Farm' },
        });
        device = await registerAndStore(cloud, dir, farm.list()[0]);
        agent = await startAgent(dir, { args: cloudArgs(cloud), env: { VETRA_TEST_TIME_SCALE: '0.01' } });
    });
    after(async () => {
        await agent?.stop();
        await farm?.close();
        await cloud?.close();
        if (dir) removeDir(dir);
    });

    const publications = () =>
        cloud.publications({ deviceId: device.id, channel: cloud.channelsOf(device.id).publish }).filter((e) => e.data?.mac);

    test('a missing, empty, doubled or escaped Host is refused, and every answer carries nosniff', async () => {
        const cases = [
            ['GET /api/v1/config HTTP/1.0\r\n\r\n', 400],
            ['GET /api/v1/config HTTP/1.1\r\nHost: \r\n\r\n', 400],
            [`GET /api/v1/config HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nHost: evil.example\r\n\r\n`, 400],
            ['GET /api/v1/config HTTP/1.1\r\nHost: localhost%00.evil.example\r\n\r\n', 400],
            [`GET /api/v1/logs HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`, 200],
        ];
        for (const [bytes, status] of cases) {
            const answer = await rawExchange(port, bytes);
            assert.equal(answer.status, status, JSON.stringify(bytes));
            assert.equal(answer.headers['x-content-type-options'], 'nosniff', JSON.stringify(bytes));
        }
    });

    test('a stalled body and stalled headers do not stop a settings save: the agent restarts and keeps publishing', async () => {
        await waitFor(() => publications().length >= 2, { what: 'publications before' });
        const post = (length) =>
            `POST /api/v1/config/update HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: ${length}\r\n\r\n`;
        // A body larger than a settings row can be is refused before it is read; within that
        // size, the body stalls.
        const oversized = trickle(port, '{'.repeat(100), 1000, { head: post(1000000) });
        assert.ok((await oversized.closed) < 1500);
        const body = trickle(port, '{'.repeat(100), 1000, { head: post(8000) });
        const headers = trickle(port, 'X-Line: 1\r\n'.repeat(40), 100, {
            head: `GET /api/v1/config HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`,
        });
        await new Promise((r) => setTimeout(r, 2000));

        const config = json(await request(port, 'GET', '/api/v1/config')).config;
        const saved = json(await request(port, 'POST', '/api/v1/config/update', { body: { config } }));
        assert.equal(saved.result.message, 'OK');
        await waitFor(() => (agent.log().match(/Running server on host/g) ?? []).length >= 2, { what: 'the restart' });
        // The shutdown closed both instead of waiting for them.
        await Promise.all([body.closed, headers.closed]);
        body.stop();
        headers.stop();

        // The save raised the publication period to its lower bound, 5 s.
        const before = publications().length;
        await waitFor(() => publications().length >= before + 2, { what: 'publications after the restart', timeoutMs: 30000 });
        await new Promise((r) => setTimeout(r, 6000));
        assert.equal(agent.child.exitCode, null, 'the agent is still running');
        assert.doesNotMatch(agent.log(), /Server Shutdown/);
        assert.equal((await request(port, 'GET', '/api/v1/config')).status, 200);
    });

    test('a scan request over a /16 is refused at once and costs no memory', async () => {
        const ips = Array.from({ length: 60 }, (_, n) => ({ type: 'CIDR', value: `10.${n}.0.0/16` }));
        const before = residentKiB(agent.child.pid);
        const answer = await request(port, 'POST', '/api/v1/devices/scan_network', { body: { ips } });
        const grown = residentKiB(agent.child.pid) - before;
        assert.equal(answer.status, 400);
        assert.deepEqual(json(answer), {
            message: 'the scan names 3932160 addresses; at most 65536 (a /16) can be scanned at once',
        });
        console.log(`# resident memory grew by ${grown} KiB`);
        assert.ok(grown < 16384, `grew by ${grown} KiB`);
    });
});
