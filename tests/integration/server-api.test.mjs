// The local web service of the real agent: the gate, host and origin checks, settings updates
// with their restart, and the log. (Registration and scanning need the cloud link and the
// controller: server-devices.test.mjs.)

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import net from 'node:net';

import {
    freePort, json, machineAddress, missingPrerequisite, prepareDataDir, query, removeDir,
    request, root, skipUnlessPresent, startAgent, waitFor,
} from './support/agent.mjs';

const skip = skipUnlessPresent(missingPrerequisite());
const TOKEN = '3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b';
const consoleIndex = path.join(root, 'web/spa/dist/index.html');

describe('local web service', { skip }, () => {
    describe('without a token', () => {
        let dir, agent, port;
        before(async () => {
            port = await freePort();
            dir = prepareDataDir({ config: { port } });
            agent = await startAgent(dir);
        });
        after(async () => {
            await agent?.stop();
            removeDir(dir);
        });

        test('the API answers 401 with an empty body while the console is served', async () => {
            const list = await request(port, 'GET', '/api/v1/devices/list');
            assert.equal(list.status, 401);
            assert.equal(list.body, '');
            const page = await request(port, 'GET', '/miners');
            assert.equal(page.status, 200);
            if (existsSync(consoleIndex)) {
                assert.equal(page.body, readFileSync(consoleIndex, 'utf8'));
                assert.equal(page.headers['content-type'], 'text/html; charset=utf-8');
            }
        });

        test('a foreign Host header is refused', async () => {
            const answer = await request(port, 'GET', '/api/v1/devices/list', { headers: { Host: `evil.example:${port}` } });
            assert.equal(answer.status, 403);
            const page = await request(port, 'GET', '/', { headers: { Host: 'rebind.evil.example' } });
            assert.equal(page.status, 403);
        });

        test('a listed path with another method is 405', async () => {
            const answer = await request(port, 'DELETE', '/api/v1/devices/list');
            assert.equal(answer.status, 405);
        });
    });

    describe('with a token', () => {
        let dir, agent, port;
        before(async () => {
            port = await freePort();
            dir = prepareDataDir({ config: { port }, tokens: { [TOKEN]: 'North Farm' } });
            agent = await startAgent(dir);
        });
        after(async () => {
            await agent?.stop();
            removeDir(dir);
        });

        test('tokens, settings and the log', async () => {
            const tokens = await request(port, 'GET', '/api/v1/list_tokens');
            assert.equal(tokens.status, 200);
            assert.equal(tokens.body, `{"result":{"tokens":[{"id":1,"key":"${TOKEN}","name":"North Farm"}]}}\n`);

            const config = json(await request(port, 'GET', '/api/v1/config'));
            assert.equal(config.config.id, 1);
            assert.equal(config.config.port, port);

            const log = await request(port, 'GET', '/api/v1/logs');
            assert.equal(log.status, 200);
            assert.equal(log.headers['content-type'], 'text/plain');
            const lines = log.body.trimEnd().split('\n');
            assert.ok(lines.length > 2);
            const fileLines = agent.log().trimEnd().split('\n');
            // Newest line first: the file's first line comes last.
            assert.equal(lines.at(-1), fileLines[0]);
        });

        test('a cross-site state change is refused', async () => {
            const answer = await request(port, 'POST', '/api/v1/config/update', {
                body: { config: { id: 1 } },
                headers: { Origin: 'http://evil.example' },
            });
            assert.equal(answer.status, 403);
        });

        test('an update without "config" restarts nothing', async () => {
            const answer = await request(port, 'POST', '/api/v1/config/update', { body: {} });
            assert.deepEqual(json(answer), { result: { message: 'no config provided', error: null } });
            assert.equal(agent.log().match(/Vetra\.Hub controller stopped/g)?.length ?? 0, 0);
        });

        test('a port another program holds is refused and nothing is stored', async () => {
            const holder = net.createServer();
            await new Promise((r) => holder.listen(0, '127.0.0.1', r));
            const held = holder.address().port;
            try {
                const config = json(await request(port, 'GET', '/api/v1/config')).config;
                const answer = json(await request(port, 'POST', '/api/v1/config/update', { body: { config: { ...config, port: held } } }));
                assert.match(answer.result.message, new RegExp(`^port ${held} cannot be used: `));
                assert.equal(query(dir, 'SELECT port FROM configs')[0].port, port);
            } finally {
                holder.close();
            }
        });

        test('an update stores corrected values, answers OK and the service comes back on its new port', async () => {
            const config = json(await request(port, 'GET', '/api/v1/config')).config;
            const newPort = await freePort();
            const answer = await request(port, 'POST', '/api/v1/config/update', {
                body: { config: { ...config, http_timeout: 60000, request_timeout: 20, port: newPort } },
                headers: { Origin: `http://127.0.0.1:${port}` },
            });
            assert.equal(answer.status, 200);
            assert.deepEqual(json(answer), {
                result: { message: 'OK', error: ['HTTPTimeout must be between 5 and 15 minutes'] },
            });
            await waitFor(() => new RegExp(`Running server on host 127\\.0\\.0\\.1, on port ${newPort}`).test(agent.log()),
                { what: 'the restart on the new port' });
            const reread = json(await request(newPort, 'GET', '/api/v1/config')).config;
            assert.equal(reread.http_timeout, 300000);
            assert.equal(reread.request_timeout, 20);
            assert.equal(reread.port, newPort);
            await assert.rejects(request(port, 'GET', '/api/v1/config'));
            port = newPort;
        });
    });

    describe('listening on every interface', () => {
        const address = machineAddress();
        let dir, agent, port;
        before(async () => {
            if (!address) return;
            port = await freePort('0.0.0.0');
            dir = prepareDataDir({ config: { port, networkLocalListing: false }, tokens: { [TOKEN]: 'North Farm' } });
            agent = await startAgent(dir);
        });
        after(async () => {
            await agent?.stop();
            if (dir) removeDir(dir);
        });

        test('a request from another address needs a session or a stored token', { skip: !address && 'no non-loopback address' }, async () => {
            const bare = await request(port, 'GET', '/api/v1/devices/list', { address });
            assert.equal(bare.status, 401);
            assert.equal(bare.body, '');
            const withToken = await request(port, 'GET', '/api/v1/devices/list', { address, headers: { 'X-API-TOKEN': TOKEN } });
            assert.equal(withToken.status, 200);
            assert.equal(withToken.body, '{"result":{"devices":null}}\n');
            const local = await request(port, 'GET', '/api/v1/devices/list');
            assert.equal(local.status, 200);
        });
    });

    test('a port in use at start ends the agent with status 1', async () => {
        const holder = net.createServer();
        await new Promise((r) => holder.listen(0, '127.0.0.1', r));
        const dir = prepareDataDir({ config: { port: holder.address().port } });
        try {
            await assert.rejects(startAgent(dir), (error) => {
                assert.match(error.message, /agent exited early: \{"code":1/);
                return true;
            });
        } finally {
            holder.close();
            removeDir(dir);
        }
    });
});
