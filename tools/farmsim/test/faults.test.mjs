import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import { startFarm } from '../index.js';
import { normalizeFaults } from '../lib/faults.js';
import { apiCommand, apiExchange, connectOutcome, digestRequest, httpRequest } from '../testing/clients.js';

let farm;
before(async () => {
  farm = await startFarm({ count: 3, base: '127.0.6.1', models: ['Antminer S19j Pro'] });
});
after(() => farm.close());

// Connects, sends, and reports whether anything came back within the wait.
function quietFor(address, port, payload, waitMs) {
  return new Promise((resolve, reject) => {
    let received = 0;
    const socket = net.connect({ host: address, port }, () => socket.write(payload));
    socket.on('data', (chunk) => (received += chunk.length));
    socket.on('error', reject);
    setTimeout(() => {
      const stillOpen = !socket.destroyed && socket.readyState === 'open';
      socket.destroy();
      resolve({ received, stillOpen });
    }, waitMs);
  });
}

test('silent: connections are accepted and never answered, on each port', async () => {
  await farm.patch('127.0.6.1', { fault: 'silent' });
  assert.deepEqual(await quietFor('127.0.6.1', 4028, '{"command":"stats"}', 300), { received: 0, stillOpen: true });
  assert.deepEqual(await quietFor('127.0.6.1', 80, 'GET /cgi-bin/get_system_info.cgi HTTP/1.1\r\nHost: x\r\n\r\n', 300), { received: 0, stillOpen: true });
  await farm.patch('127.0.6.1', { fault: null });
  assert.equal((await apiCommand('127.0.6.1', 'version')).VERSION.length, 1);
});

test('refusing: nothing listens on the faulty port until the fault is cleared', async () => {
  await farm.patch('127.0.6.1', { fault: { kind: 'refusing', port: 'api' } });
  assert.equal(await connectOutcome('127.0.6.1', 4028), 'refused');
  assert.equal((await digestRequest('127.0.6.1', '/cgi-bin/get_system_info.cgi')).status, 200);
  await farm.patch('127.0.6.1', { fault: { api: null, web: 'refusing' } });
  assert.equal(await connectOutcome('127.0.6.1', 4028), 'accepted');
  assert.equal(await connectOutcome('127.0.6.1', 80), 'refused');
  await farm.patch('127.0.6.1', { fault: null });
  assert.equal(await connectOutcome('127.0.6.1', 80), 'accepted');
});

test('slow: the reply comes after the configured delay', async () => {
  await farm.patch('127.0.6.2', { fault: { kind: 'slow', delayMs: 200 } });
  for (const call of [() => apiCommand('127.0.6.2', 'summary'), () => digestRequest('127.0.6.2', '/cgi-bin/get_system_info.cgi')]) {
    const started = Date.now();
    await call();
    assert.ok(Date.now() - started >= 190, 'answered too early');
  }
  await farm.patch('127.0.6.2', { fault: null });
});

test('garbage, joined and truncated replies on the API port', async () => {
  const clean = (await apiExchange('127.0.6.3', '{"command":"pools"}')).subarray(0, -1).toString();

  await farm.patch('127.0.6.3', { fault: { api: 'garbage' } });
  const garbage = await apiExchange('127.0.6.3', '{"command":"pools"}');
  assert.equal(garbage.at(-1), 0);
  assert.throws(() => JSON.parse(garbage.subarray(0, -1).toString()));

  await farm.patch('127.0.6.3', { fault: { api: 'joined' } });
  const joined = (await apiExchange('127.0.6.3', '{"command":"pools"}')).subarray(0, -1).toString();
  assert.match(joined, /\}\{"POOL":1/);
  assert.throws(() => JSON.parse(joined));
  const repaired = JSON.parse(joined.replaceAll('}{', '},{'));
  assert.deepEqual(repaired.POOLS.map((p) => p.URL), JSON.parse(clean).POOLS.map((p) => p.URL));

  await farm.patch('127.0.6.3', { fault: { api: 'truncated' } });
  const truncated = await apiExchange('127.0.6.3', '{"command":"pools"}');
  assert.notEqual(truncated.at(-1), 0);
  assert.ok(truncated.length < clean.length);
  // The two replies were made at different times: their "When" may be a second apart.
  const timeless = (text) => text.replace(/"When":\d+/, (when) => when.replace(/\d/g, '0'));
  assert.equal(timeless(truncated.toString()), timeless(clean.slice(0, truncated.length)),
    'the first part of a real reply');
  await farm.patch('127.0.6.3', { fault: null });
});

test('garbage and truncated pages on the web port', async () => {
  await farm.patch('127.0.6.3', { fault: { web: 'garbage' } });
  const garbage = await digestRequest('127.0.6.3', '/cgi-bin/get_network_info.cgi');
  assert.equal(garbage.status, 200);
  assert.throws(() => JSON.parse(garbage.body));

  await farm.patch('127.0.6.3', { fault: { web: 'truncated' } });
  const truncated = await digestRequest('127.0.6.3', '/cgi-bin/get_network_info.cgi');
  assert.equal(truncated.status, 200);
  assert.ok(truncated.body.startsWith('{'));
  assert.throws(() => JSON.parse(truncated.body));
  await farm.patch('127.0.6.3', { fault: null });
});

test('wrongPassword refuses every credential; logs404 and notFound hide pages', async () => {
  await farm.patch('127.0.6.2', { fault: 'wrongPassword' });
  assert.equal((await digestRequest('127.0.6.2', '/cgi-bin/get_system_info.cgi')).status, 401);
  assert.equal((await apiCommand('127.0.6.2', 'version')).VERSION.length, 1, 'the API port is not affected');

  await farm.patch('127.0.6.2', { fault: { web: 'logs404' } });
  const first = await digestRequest('127.0.6.2', '/cgi-bin/get_kernel_log.cgi');
  assert.equal(first.status, 404);
  assert.match(first.body, /<title>404 - Not Found<\/title>/);
  assert.equal((await digestRequest('127.0.6.2', '/cgi-bin/log.cgi')).status, 200);
  assert.equal((await digestRequest('127.0.6.2', '/cgi-bin/get_system_log.cgi')).status, 404);

  await farm.patch('127.0.6.2', { fault: { web: null, notFound: ['/cgi-bin/hlog.cgi'] } });
  assert.equal((await digestRequest('127.0.6.2', '/cgi-bin/hlog.cgi')).status, 404);
  assert.equal((await digestRequest('127.0.6.2', '/cgi-bin/get_kernel_log.cgi')).status, 200);
  await farm.patch('127.0.6.2', { fault: null });
});

test('a silent miner does not hold up the others or the farm shutdown', async () => {
  const local = await startFarm({ count: 2, base: '127.0.6.20' });
  await local.patch('127.0.6.20', { fault: 'silent' });
  const hanging = httpRequest('http://127.0.6.20/', { timeoutMs: 5000 }).catch((error) => error);
  assert.equal((await apiCommand('127.0.6.21', 'version')).VERSION.length, 1);
  await sleep(20);
  await local.close();
  const outcome = await hanging;
  assert.ok(outcome instanceof Error && outcome.code !== 'TIMEOUT', 'closing the farm drops held connections');
});

test('fault settings are checked and normalised', () => {
  assert.deepEqual(normalizeFaults('garbage').api, { kind: 'garbage', delayMs: 0 });
  assert.deepEqual(normalizeFaults('wrongPassword').api, { kind: null, delayMs: 0 }, 'a web-only fault leaves the API alone');
  assert.deepEqual(normalizeFaults({ web: { kind: 'slow', delayMs: 5 } }, normalizeFaults('silent')).api.kind, 'silent');
  for (const bad of ['explode', { api: 'wrongPassword' }, { kind: 'slow' }, { kind: 'silent', port: 'ssh' }, { mystery: 1 }]) {
    assert.throws(() => normalizeFaults(bad), undefined, JSON.stringify(bad));
  }
});
