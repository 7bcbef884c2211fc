import { describe, it, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeCloud } from '../index.js';
import { verifyJwt } from '../lib/jwt.js';
import { API_TOKEN, OTHER_TOKEN, call, registerMiner } from '../test-support/helpers.mjs';

describe('REST endpoints', () => {
    let cloud;
    const url = (path) => `${cloud.restUrl}${path}`;

    before(async () => {
        cloud = await startFakeCloud({ tokens: { [API_TOKEN]: 'North Farm', [OTHER_TOKEN]: 'South Farm' } });
    });
    after(() => cloud.close());
    beforeEach(() => cloud.reset());

    it('checks API tokens and names their workspace', async () => {
        const cases = [
            { token: API_TOKEN, status: 200, body: { message: 'Authorization successful.', workspace_name: 'North Farm' } },
            { token: 'ffffffff-0000-4000-8000-000000000000', status: 401, body: { message: 'Unauthenticated.' } },
            { token: undefined, status: 401, body: { message: 'Unauthenticated.' } },
        ];
        for (const { token, status, body } of cases) {
            const reply = await call(url('/api/v1/auth/hub/check-token'), { token });
            assert.equal(reply.status, status, `token ${token}`);
            assert.deepEqual(reply.json, body);
        }
        cloud.addToken(OTHER_TOKEN, 'Renamed');
        const renamed = await call(url('/api/v1/auth/hub/check-token'), { token: OTHER_TOKEN });
        assert.equal(renamed.json.workspace_name, 'Renamed');
    });

    it('lists miner types without a token, Whatsminer titles included', async () => {
        const reply = await call(url('/api/v1/miner-types'));
        assert.equal(reply.status, 200);
        assert.ok(Array.isArray(reply.json));
        for (const type of reply.json) {
            assert.deepEqual(Object.keys(type), ['id', 'title', 'code']);
        }
        assert.ok(reply.json.some((t) => /whatsminer/i.test(t.title)), 'a Whatsminer title');
        assert.ok(
            reply.json.some((t) => !/whatsminer/i.test(t.title) && /whatsminer/i.test(t.code)),
            'a type that names Whatsminer only in its code',
        );
    });

    it('registers a miner with a numeric id and a signed device token', async () => {
        const first = await call(url('/api/v1/miners/create/antminer_s19_pro'), {
            method: 'POST',
            token: API_TOKEN,
            body: { hub: true, ip: '127.0.0.2', mac: 'AA:BB:CC:00:11:22' },
        });
        assert.equal(first.status, 201);
        assert.equal(first.json.id, 1);
        assert.equal(first.json.message, 'Miner created.');
        const verdict = verifyJwt(first.json.token, cloud.secret);
        assert.ok(verdict.ok);
        assert.equal(verdict.claims.sub, '1');
        assert.equal(verdict.claims.exp, undefined, 'no expiry unless configured');
        assert.deepEqual(verdict.claims.caps, [
            { channels: [`public:miners#${API_TOKEN}`], allow: ['pub'] },
            { channels: [`private:miners#${API_TOKEN}-1`], allow: ['sub'] },
        ]);

        const second = await registerMiner(cloud, { token: OTHER_TOKEN });
        assert.equal(second.id, 2);
        const stored = cloud.miner(1);
        assert.equal(stored.typeCode, 'antminer_s19_pro');
        assert.equal(stored.apiToken, API_TOKEN);
        assert.deepEqual(stored.payload, { hub: true, ip: '127.0.0.2', mac: 'AA:BB:CC:00:11:22' });
    });

    it('refuses registrations with the status the agent must handle', async () => {
        await registerMiner(cloud, { mac: 'aa:bb:cc:00:11:22' });
        const cases = [
            { name: 'no token', token: undefined, code: 'antminer_s19', body: { mac: 'aa:00:00:00:00:01' }, status: 401 },
            { name: 'unknown token', token: 'nope', code: 'antminer_s19', body: { mac: 'aa:00:00:00:00:01' }, status: 401 },
            { name: 'unknown type', token: API_TOKEN, code: 'antminer_s99', body: { mac: 'aa:00:00:00:00:01' }, status: 422, field: 'type_code' },
            { name: 'body not JSON', token: API_TOKEN, code: 'antminer_s19', body: '{"mac":', status: 422, field: 'body' },
            { name: 'body a list', token: API_TOKEN, code: 'antminer_s19', body: '[]', status: 422, field: 'body' },
            { name: 'same MAC again', token: API_TOKEN, code: 'antminer_s19', body: { mac: 'AA:BB:CC:0:11:22' }, status: 422, field: 'mac' },
            { name: 'no type code', token: API_TOKEN, code: '', body: { mac: 'aa:00:00:00:00:01' }, status: 404 },
        ];
        for (const c of cases) {
            const reply = await call(url(`/api/v1/miners/create/${c.code}`), { method: 'POST', token: c.token, body: c.body });
            assert.equal(reply.status, c.status, c.name);
            if (c.field) assert.ok(reply.json.errors[c.field], `${c.name}: names the field`);
            if (c.field === 'mac') {
                assert.equal(reply.json.id, 1, 'the refusal names the miner the token has');
                assert.equal(reply.json.token, cloud.miner(1).deviceToken);
            }
        }
        assert.equal(cloud.miners().length, 1, 'nothing else was registered');

        // The same MAC under another token, and unknown MACs, are separate miners.
        await registerMiner(cloud, { token: OTHER_TOKEN, mac: 'aa:bb:cc:00:11:22' });
        await registerMiner(cloud, { mac: 'unknown' });
        await registerMiner(cloud, { mac: 'unknown' });
        assert.equal(cloud.miners().length, 4);
    });

    it('keeps state reports per device and checks ownership', async () => {
        const { id } = await registerMiner(cloud);
        const foreign = await registerMiner(cloud, { token: OTHER_TOKEN });
        const update = (deviceId, token, body) =>
            call(url(`/api/v1/miners/update/${deviceId}`), { method: 'PATCH', token, body });

        const ok = await update(id, API_TOKEN, '{"id": 1, "uptime": "1d 2h 3m 4s"}');
        assert.equal(ok.status, 200);
        assert.deepEqual(ok.json, { message: 'Miner state updated.' });
        await update(id, API_TOKEN, { id: 1, uptime: '1d 2h 3m 9s' });
        assert.deepEqual(
            cloud.reports(id).map((r) => r.uptime),
            ['1d 2h 3m 4s', '1d 2h 3m 9s'],
        );
        const [event] = cloud.events('report', { deviceId: id });
        assert.equal(event.raw, '{"id": 1, "uptime": "1d 2h 3m 4s"}', 'the body is kept byte for byte');

        const cases = [
            { name: 'no token', deviceId: id, token: undefined, body: {}, status: 401 },
            { name: "another token's miner", deviceId: foreign.id, token: API_TOKEN, body: {}, status: 404 },
            { name: 'unknown id', deviceId: 99, token: API_TOKEN, body: {}, status: 404 },
            { name: 'not decimal', deviceId: 'x1', token: API_TOKEN, body: {}, status: 404 },
            { name: 'body not an object', deviceId: id, token: API_TOKEN, body: 'null', status: 422 },
        ];
        for (const c of cases) {
            assert.equal((await update(c.deviceId, c.token, c.body)).status, c.status, c.name);
        }
        assert.equal(cloud.reports(id).length, 2);
        assert.equal(cloud.reports(foreign.id).length, 0);
    });

    it('removes a miner once, for its own token only', async () => {
        const { id } = await registerMiner(cloud);
        const destroy = (token) => call(url(`/api/v1/miners/destroy/${id}`), { method: 'DELETE', token });
        assert.equal((await destroy(undefined)).status, 401);
        assert.equal((await destroy(OTHER_TOKEN)).status, 404);
        const removed = await destroy(API_TOKEN);
        assert.equal(removed.status, 200);
        assert.deepEqual(removed.json, { message: 'Miner deleted.' });
        assert.equal((await destroy(API_TOKEN)).status, 404);
        const afterwards = await call(url(`/api/v1/miners/update/${id}`), { method: 'PATCH', token: API_TOKEN, body: {} });
        assert.equal(afterwards.status, 404);
        assert.equal(cloud.miner(id).destroyed, true);
    });

    it('answers unknown paths with 404 and wrong methods with 405', async () => {
        assert.equal((await call(url('/api/v1/miner-types/'))).status, 404);
        assert.equal((await call(url('/api/v2/miner-types'))).status, 404);
        assert.equal((await call(url('/api/v1/miner-types'), { method: 'POST' })).status, 405);
        assert.equal((await call(url('/api/v1/miners/update/1'), { method: 'PUT', token: API_TOKEN })).status, 405);
    });

    it('logs every request with its token header as sent', async () => {
        await call(url('/api/v1/miners/destroy/5'), { method: 'DELETE' });
        await call(url('/api/v1/auth/hub/check-token'), { token: API_TOKEN });
        const [removal, check] = cloud.requests();
        assert.deepEqual(
            { method: removal.method, path: removal.path, endpoint: removal.endpoint, apiToken: removal.apiToken, status: removal.status },
            { method: 'DELETE', path: '/api/v1/miners/destroy/5', endpoint: 'destroy', apiToken: null, status: 401 },
        );
        assert.equal(check.apiToken, API_TOKEN);
        assert.equal(check.status, 200);
    });
});

describe('REST faults', () => {
    let cloud;
    before(async () => {
        cloud = await startFakeCloud({ tokens: { [API_TOKEN]: 'North Farm' } });
    });
    after(() => cloud.close());
    beforeEach(() => cloud.reset());

    it('fails the next N requests of an endpoint with a chosen status and body', async () => {
        const { id } = await registerMiner(cloud);
        cloud.addFault({ target: 'rest', match: { endpoint: 'update' }, action: { status: 500, body: 'upstream down' }, times: 2 });
        const update = () => call(`${cloud.restUrl}/api/v1/miners/update/${id}`, { method: 'PATCH', token: API_TOKEN, body: {} });
        const other = await call(`${cloud.restUrl}/api/v1/miner-types`);
        assert.equal(other.status, 200, 'other endpoints are untouched');
        const replies = [await update(), await update(), await update()];
        assert.deepEqual(replies.map((r) => r.status), [500, 500, 200]);
        assert.equal(replies[0].text, 'upstream down');
        assert.equal(cloud.reports(id).length, 1, 'failed requests store nothing');
        assert.deepEqual(cloud.faults(), [], 'the rule is used up');
    });

    it('sends a 400 or 422 with any body, JSON or not', async () => {
        cloud.addFault({ target: 'rest', match: { endpoint: 'check-token' }, action: { status: 400, body: { message: 'Authorization successful.', workspace_name: 'W' } } });
        cloud.addFault({ target: 'rest', match: { endpoint: 'check-token' }, action: { status: 422, body: 'token: invalid format' } });
        const first = await call(`${cloud.restUrl}/api/v1/auth/hub/check-token`, { token: API_TOKEN });
        assert.equal(first.status, 400);
        assert.equal(first.json.workspace_name, 'W');
        const second = await call(`${cloud.restUrl}/api/v1/auth/hub/check-token`, { token: API_TOKEN });
        assert.deepEqual([second.status, second.text], [422, 'token: invalid format']);
    });

    it('delays or drops replies', async () => {
        cloud.addFault({ target: 'rest', match: { path: '/api/v1/miner-*' }, action: { delayMs: 300 } });
        const started = Date.now();
        const slow = await call(`${cloud.restUrl}/api/v1/miner-types`);
        assert.equal(slow.status, 200);
        assert.ok(Date.now() - started >= 280, 'answered after the delay');

        cloud.addFault({ target: 'rest', match: { endpoint: 'create' }, action: { drop: true } });
        await assert.rejects(registerMiner(cloud), /socket hang up|ECONNRESET/);
        assert.equal(cloud.miners().length, 0);
        const [dropped] = cloud.requests({ endpoint: 'create' });
        assert.equal(dropped.dropped, true);

        // A lost answer: the miner is registered all the same.
        cloud.addFault({ target: 'rest', match: { endpoint: 'create' }, action: { dropAnswer: true } });
        await assert.rejects(registerMiner(cloud), /socket hang up|ECONNRESET/);
        assert.equal(cloud.miners().length, 1);
        assert.equal(cloud.requests({ endpoint: 'create' }).at(-1).dropped, true);
    });

    it('keeps a rule marked always until it is removed', async () => {
        const id = cloud.addFault({ target: 'rest', match: { endpoint: 'miner-types' }, action: { status: 503 }, always: true });
        for (let i = 0; i < 3; i++) assert.equal((await call(`${cloud.restUrl}/api/v1/miner-types`)).status, 503);
        assert.equal(cloud.removeFault(id), true);
        assert.equal((await call(`${cloud.restUrl}/api/v1/miner-types`)).status, 200);
    });
});
