// The simulated Braiins OS 25.07: its REST API from the recordings behind a token login, the
// writes, and GraphQL answering from the same state beside it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { startFarm } from '../index.js';
import { apiCommand } from '../testing/clients.js';
import { recordingsDirectory } from '../families/braiins/recordings.js';

const recording = (name) => path.join(recordingsDirectory(), `bos_25.07_rest_${name}.json`);
const present = existsSync(recording('miner_details'));
if (!present && process.env.CI) throw new Error(`the Braiins OS 25.07 recordings are missing at ${recordingsDirectory()}`);
const skip = present ? false : `recordings not found at ${recordingsDirectory()}`;
const recorded = (name) => JSON.parse(readFileSync(recording(name), 'utf8'));

const REST = '127.0.15.103'; // 25.07
const OLD = '127.0.15.104'; // 24.09

let farm;
before(async () => {
  if (skip) return;
  farm = await startFarm({ count: 0, family: 'braiins', controlPort: null });
  await farm.add({ address: REST, model: 'Antminer S19 XP' });
  await farm.add({ address: OLD, model: 'Antminer S19j Pro' });
});
after(() => farm?.close());

async function rest(address, method, route, { body, token } = {}) {
  const reply = await fetch(`http://${address}/api/v1/${route}`, {
    method,
    headers: { ...(body !== undefined && { 'Content-Type': 'application/json' }), ...(token && { Authorization: token }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await reply.text();
  let parsed = text;
  try {
    parsed = JSON.parse(text);
  } catch {}
  return { status: reply.status, body: parsed };
}

const login = async (password = 'root') => (await rest(REST, 'POST', 'auth/login', { body: { username: 'root', password } })).body.token;

test('the login hands out tokens, and a token the miner does not know is answered 401', { skip }, async () => {
  const before = farm.get(REST);
  const refused = await rest(REST, 'POST', 'auth/login', { body: { username: 'root', password: 'nope' } });
  assert.deepEqual(refused, { status: 401, body: { message: 'Invalid username or password' } });
  const token = await login();
  assert.match(token, /^[0-9a-f]{32}$/);
  assert.equal(farm.get(REST).restLogins - before.restLogins, 2);
  assert.equal(farm.get(REST).failedRestLogins - before.failedRestLogins, 1);

  assert.equal((await rest(REST, 'GET', 'miner/details', { token })).status, 200);
  for (const stale of [undefined, 'Bearer ' + token, '0123']) {
    assert.deepEqual(await rest(REST, 'GET', 'miner/details', { token: stale }), { status: 401, body: { message: 'Unauthorized' } });
  }
  await farm.patch(REST, { restTokens: null });
  assert.equal((await rest(REST, 'GET', 'miner/details', { token })).status, 401);
  assert.equal((await rest(REST, 'GET', 'miner/details', { token: await login() })).status, 200);

  assert.equal((await rest(REST, 'GET', 'no/such/route', { token: await login() })).status, 404);
  assert.equal((await rest(REST, 'POST', 'miner/details', { token: await login() })).status, 405);
  // Releases before 25.07 serve no REST API.
  assert.equal((await rest(OLD, 'POST', 'auth/login', { body: { username: 'root', password: 'root' } })).status, 404);
});

test('the reads are the recorded answers with the miner written in', { skip }, async () => {
  const token = await login();
  const state = farm.get(REST);
  await farm.patch(REST, { clockMs: state.minerStartedAt + 69685000 });
  const details = (await rest(REST, 'GET', 'miner/details', { token })).body;
  assert.deepEqual(details, {
    ...recorded('miner_details'),
    mac_address: state.mac,
    system_uptime: 69725,
    system_uptime_s: 69725,
  });
  await farm.patch(REST, { clockMs: null });
  for (const name of ['miner_hw_hashboards', 'cooling_state', 'pools', 'performance_tuner_state', 'configuration_miner', 'miner_errors', 'version']) {
    const route = { miner_hw_hashboards: 'miner/hw/hashboards', cooling_state: 'cooling/state', performance_tuner_state: 'performance/tuner-state', configuration_miner: 'configuration/miner', miner_errors: 'miner/errors' }[name] ?? name;
    assert.deepEqual((await rest(REST, 'GET', route, { token })).body, recorded(name), route);
  }
  // The recorded DHCP lease, with the miner's own address.
  assert.deepEqual((await rest(REST, 'GET', 'network', { token })).body, {
    ...recorded('network'),
    mac_address: state.mac,
    networks: [{ address: REST, netmask: '255.255.255.0' }],
  });
  assert.equal((await rest(REST, 'GET', 'actions/locate', { token })).body, false);

  // The miner API and GraphQL answer from the same state.
  assert.deepEqual((await apiCommand(REST, 'version')).VERSION, [{ API: '3.7', BOSer: 'boser-buildroot 0.1.0-3881c51d' }]);
  const release = await fetch(`http://${REST}/graphql`, { method: 'POST', body: JSON.stringify({ query: '{bos{info{version{full}}}}' }) });
  assert.deepEqual(await release.json(), { data: { bos: { info: { version: { full: '2025-08-06-0-3881c51d-25.07-plus' } } } } });
});

test('the writes change the miner, and refusals are answered in words', { skip }, async () => {
  const token = await login();
  assert.deepEqual(await rest(REST, 'PUT', 'actions/locate', { token, body: true }), { status: 200, body: true });
  assert.equal(farm.get(REST).faultLight, true);
  await rest(REST, 'PUT', 'actions/locate', { token, body: false });

  assert.deepEqual((await rest(REST, 'PUT', 'actions/pause', { token })).body, { already_paused: false });
  assert.deepEqual((await rest(REST, 'PUT', 'actions/pause', { token })).body, { already_paused: true });
  const paused = (await rest(REST, 'GET', 'miner/hw/hashboards', { token })).body.hashboards;
  assert.deepEqual(paused.map((b) => b.stats.real_hashrate.last_5s.gigahash_per_second), [0, 0, 0]);
  assert.equal((await rest(REST, 'GET', 'miner/details', { token })).body.status, 3);
  assert.deepEqual((await rest(REST, 'PUT', 'actions/resume', { token })).body, { already_running: false });

  assert.deepEqual(await rest(REST, 'PUT', 'performance/power-target', { token, body: { watt: 20 } }), { status: 400, body: { message: 'power target is out of range' } });
  assert.deepEqual((await rest(REST, 'PUT', 'performance/power-target', { token, body: { watt: 2800 } })).body, { power_target: { watt: 2800 } });
  assert.deepEqual((await rest(REST, 'GET', 'performance/tuner-state', { token })).body.mode_state.powertargetmodestate.current_target, { watt: 2800 });

  const group = { name: 'main', pools: [{ url: 'stratum+tcp://a.example:3333', user: 'w1', password: 'p1' }], load_balance_strategy: { quota: { value: 1 } } };
  assert.deepEqual(await rest(REST, 'PUT', 'pools/batch', { token, body: [{ ...group, pools: [{ url: 'a.example', user: 'w' }] }] }), { status: 400, body: { message: 'invalid pool URL' } });
  const set = await rest(REST, 'PUT', 'pools/batch', { token, body: [group] });
  assert.equal(set.status, 200);
  assert.deepEqual(set.body.map((g) => [g.name, g.pools.map((p) => [p.url, p.user])]), [['main', [['stratum+tcp://a.example:3333', 'w1']]]]);
  assert.deepEqual(farm.get(REST).groups[0].pools.map((p) => p.password), ['p1']);

  await farm.patch(REST, { restErrors: { 'actions/pause': 'BOSminer is not running' } });
  assert.deepEqual(await rest(REST, 'PUT', 'actions/pause', { token }), { status: 412, body: { message: 'BOSminer is not running' } });
  await farm.patch(REST, { restErrors: {}, restStatus: 503 });
  assert.deepEqual(await rest(REST, 'GET', 'pools', { token }), { status: 503, body: { message: 'Service Unavailable' } });
  await farm.patch(REST, { restStatus: null });

  assert.deepEqual(await rest(REST, 'POST', 'auth/password', { token, body: { password: '' } }), { status: 400, body: { message: 'the password must not be empty' } });
  assert.equal((await rest(REST, 'POST', 'auth/password', { token, body: { password: 'n3w' } })).status, 200);
  assert.equal(farm.get(REST).password, 'n3w');
  await farm.patch(REST, { password: 'root' });

  const booted = farm.get(REST).bootedAt;
  assert.equal((await rest(REST, 'PUT', 'actions/reboot', { token })).status, 200);
  assert.ok(farm.get(REST).bootedAt >= booted);
  // A reboot forgets the tokens.
  assert.equal((await rest(REST, 'GET', 'pools', { token })).status, 401);
});
