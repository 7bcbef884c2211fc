import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startFarm } from '../index.js';
import { apiCommand } from '../testing/clients.js';
import { checkSchema } from '../families/vnish/schema.js';
import { uptimeText } from '../families/vnish/pages.js';

// Miners on 127.0.17.x (the VNish range): .2 S21 Pro (1.3 line), .3 S19j Pro (1.2 line), .4 for
// the unlock rules, .5 for writes, .6 for the static-address hang.
const S21 = '127.0.17.2';
const S19 = '127.0.17.3';
const LOCKS = '127.0.17.4';
const WRITES = '127.0.17.5';
const HANG = '127.0.17.6';

let farm;
before(async () => {
  farm = await startFarm({
    count: 0,
    family: 'vnish',
    miners: [
      { address: S21, model: 'Antminer S21 Pro' },
      { address: S19, model: 'Antminer S19j Pro' },
      { address: LOCKS, unlockAttempts: 3 },
      { address: WRITES },
      { address: HANG, hangStaticNetwork: true },
    ],
  });
});
after(() => farm.close());

// One HTTP exchange; {status, body, json} (json undefined when the body is not JSON).
function rest(address, method, pathname, { body, token, timeoutMs = 3000 } = {}) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body);
    const headers = { ...(data !== undefined && { 'Content-Type': 'application/json' }), ...(token && { Authorization: `Bearer ${token}` }) };
    const req = http.request({ host: address, port: 80, method, path: pathname, headers, agent: false }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (text += d));
      res.on('end', () => {
        let json;
        try {
          json = JSON.parse(text);
        } catch {
          json = undefined;
        }
        resolve({ status: res.statusCode, body: text, json });
      });
    });
    req.setTimeout(timeoutMs, () => req.destroy(Object.assign(new Error('timed out'), { code: 'TIMEOUT' })));
    req.on('error', reject);
    if (data !== undefined) req.write(data);
    req.end();
  });
}

async function unlock(address, pw = 'admin') {
  const answer = await rest(address, 'POST', '/api/v1/unlock', { body: { pw } });
  assert.equal(answer.status, 200, answer.body);
  return answer.json.token;
}

const recorded = (name) => {
  const file = path.resolve(fileURLToPath(import.meta.url), '../../../../../shared/fixtures/vnish', name);
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
};

// The member names of every object, recursively, in order: the shape of a reply.
function shape(value) {
  if (Array.isArray(value)) return value.length ? [shape(value.find((v) => v && typeof v === 'object') ?? value[0])] : [];
  if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, shape(v)]));
  return typeof value;
}

test('reads answer in the shapes of the recorded 1.3.5 replies', { skip: recorded('s21pro_vnish-1.3.5_info.json') ? false : 'no ../shared fixtures' }, async () => {
  const pages = [
    ['/api/v1/info', 's21pro_vnish-1.3.5_info.json'],
    ['/api/v1/status', 's21pro_vnish-1.3.5_status.json'],
    ['/api/v1/perf-summary', 's21pro_vnish-1.3.5_perf-summary.json'],
    ['/api/v1/summary', 's21pro_vnish-1.3.5_summary_trimmed.json'],
  ];
  for (const [page, file] of pages) {
    const answer = await rest(S21, 'GET', page);
    assert.equal(answer.status, 200);
    const want = recorded(file);
    // The recording's fan list ends in a placeholder text; the farm lists every fan.
    if (want.miner?.cooling) want.miner.cooling.fans = want.miner.cooling.fans.filter((f) => typeof f === 'object');
    const got = shape(answer.json);
    if (page === '/api/v1/perf-summary') got.preset_switcher.top_preset = got.preset_switcher.min_preset = 'string';
    assert.equal(JSON.stringify(got), JSON.stringify(shape(want)), page); // member order too
  }
});

test('the 1.2 line serves the chips page, the 1.3 line answers 404', async () => {
  assert.equal((await rest(S21, 'GET', '/api/v1/chips')).status, 404);
  const chips = (await rest(S19, 'GET', '/api/v1/chips')).json;
  assert.equal(chips.chains.length, 3);
  assert.equal(chips.chips_per_chain, 126);
  assert.equal(chips.chains[0].chips.length, 126);
  const sensors = chips.chains[0].chips.filter((chip) => chip.sensor);
  assert.ok(sensors.length > 0 && sensors.length < 126);
  assert.equal(typeof sensors[0].sensor.chip_temp, 'number');
});

test('unlock: a token for the password, 403 for a wrong one, 429 once locked, and every call counted', async () => {
  const before = farm.get(LOCKS).unlockCalls;
  assert.deepEqual((await rest(LOCKS, 'POST', '/api/v1/unlock', { body: { pw: 'nope' } })).json, { unlock_timeout: null });
  assert.equal((await rest(LOCKS, 'POST', '/api/v1/unlock', { body: { pw: 'nope' } })).status, 403);
  const locked = await rest(LOCKS, 'POST', '/api/v1/unlock', { body: { pw: 'nope' } });
  assert.equal(locked.status, 429);
  assert.ok(locked.json.unlock_timeout > 0);
  // Locked: even the right password waits.
  assert.equal((await rest(LOCKS, 'POST', '/api/v1/unlock', { body: { pw: 'admin' } })).status, 429);
  await farm.patch(LOCKS, { unlockLockoutMs: 0 });
  assert.equal(farm.get(LOCKS).unlockCalls - before, 4);
});

test('protected routes want a valid token; expired and refused tokens answer 401 with no body', async () => {
  assert.deepEqual(await rest(S21, 'GET', '/api/v1/settings'), { status: 401, body: '', json: undefined });
  assert.equal((await rest(S21, 'GET', '/api/v1/settings', { token: 'made-up' })).status, 401);
  const token = await unlock(S21);
  assert.equal((await rest(S21, 'GET', '/api/v1/settings', { token })).status, 200);
  assert.equal((await rest(S21, 'GET', '/api/v1/status', { token })).json.unlocked, true);
  // Reads of the status, summary and info pages and the logs need no token.
  for (const page of ['/api/v1/info', '/api/v1/status', '/api/v1/summary', '/api/v1/logs/miner', '/api/v1/logs/system']) {
    assert.equal((await rest(S21, 'GET', page)).status, 200, page);
  }

  await farm.patch(S21, { expireTokens: true });
  assert.equal((await rest(S21, 'GET', '/api/v1/settings', { token })).status, 401);
  const fresh = await unlock(S21);
  await farm.patch(S21, { rejectTokens: true });
  assert.equal((await rest(S21, 'GET', '/api/v1/autotune/presets', { token: fresh })).status, 401);
  await farm.patch(S21, { rejectTokens: false });
  assert.equal((await rest(S21, 'GET', '/api/v1/autotune/presets', { token: fresh })).status, 200);
});

test('mining and locate commands answer as the OpenAPI says, and an error switch answers 500 {"err"}', async () => {
  const token = await unlock(WRITES);
  for (const [route, state] of [['pause', 'stopped'], ['resume', 'mining'], ['restart', 'mining']]) {
    const answer = await rest(WRITES, 'POST', `/api/v1/mining/${route}`, { body: {}, token });
    assert.deepEqual([answer.status, answer.body], [200, ''], route);
    assert.equal(farm.get(WRITES).minerState, state, route);
  }
  assert.deepEqual((await rest(WRITES, 'POST', '/api/v1/find-miner', { body: { on: true }, token })).json, { on: true });
  assert.equal((await rest(WRITES, 'GET', '/api/v1/status')).json.find_miner, true);

  await farm.patch(WRITES, { errors: { '/api/v1/mining/pause': 'miner is busy' } });
  const refused = await rest(WRITES, 'POST', '/api/v1/mining/pause', { body: {}, token });
  assert.deepEqual([refused.status, refused.json], [500, { err: 'miner is busy' }]);
  assert.equal(farm.get(WRITES).minerState, 'mining');
  await farm.patch(WRITES, { errors: { '*': 'everything fails' } });
  assert.equal((await rest(WRITES, 'POST', '/api/v1/find-miner', { body: { on: false }, token })).status, 500);
  assert.equal((await rest(WRITES, 'GET', '/api/v1/summary')).status, 200);
  await farm.patch(WRITES, { errors: null });
});

test('settings are checked against the schema; a saved change waits for the restart or reboot it needs', async () => {
  const token = await unlock(WRITES);
  const pools = [1, 2, 3].map((n) => ({ order: n - 1, pass: 'x', url: `stratum+tcp://p${n}.example:3333`, user: `w${n}` }));
  const bad = await rest(WRITES, 'POST', '/api/v1/settings', { body: { miner: { pools: [{ ...pools[0], pass: null }] } }, token });
  assert.deepEqual([bad.status, bad.json], [400, { err: '$.miner.pools[0].pass: expected string, got null' }]);
  assert.equal((await rest(WRITES, 'POST', '/api/v1/settings', { body: { miner: { pools: [...pools, pools[0]] } }, token })).status, 400);

  const saved = await rest(WRITES, 'POST', '/api/v1/settings', { body: { miner: { pools } }, token });
  assert.deepEqual(saved.json, { restart_required: true, reboot_required: false });
  assert.equal((await rest(WRITES, 'GET', '/api/v1/status')).json.restart_required, true);
  const running = async () => (await rest(WRITES, 'GET', '/api/v1/summary')).json.miner.pools.map((p) => p.url);
  assert.notEqual((await running())[0], pools[0].url);
  await rest(WRITES, 'POST', '/api/v1/mining/restart', { body: {}, token });
  assert.deepEqual((await running()).slice(0, 3), pools.map((p) => p.url));

  const network = { hostname: 'rig-5', dhcp: false, ipaddress: '127.0.17.55', netmask: '255.0.0.0', gateway: '127.0.0.1', dnsservers: ['127.0.0.1'], enable_network_check: true };
  assert.deepEqual((await rest(WRITES, 'POST', '/api/v1/settings', { body: { network }, token })).json, { restart_required: false, reboot_required: true });
  assert.equal((await rest(WRITES, 'GET', '/api/v1/settings', { token })).json.network.hostname, 'rig-5');
  assert.deepEqual((await rest(WRITES, 'POST', '/api/v1/system/reboot', { body: { after: 0 }, token })).json, { after: 0 });
  await farm.patch('127.0.17.55', {}); // resolves once the listeners follow the state
  assert.equal((await rest('127.0.17.55', 'GET', '/api/v1/info')).json.system.network_status.hostname, 'rig-5');
  // A reboot forgets the sessions.
  assert.equal((await rest('127.0.17.55', 'GET', '/api/v1/settings', { token })).status, 401);

  const wrong = await rest('127.0.17.55', 'POST', '/api/v1/settings', { body: { password: { current: 'other', pw: 'n3w' } }, token: await unlock('127.0.17.55') });
  assert.equal(wrong.status, 400);
  await farm.move('127.0.17.55', WRITES);
});

test('a static address change can hang: the miner switches and never answers', async () => {
  const token = await unlock(HANG);
  const network = { hostname: 'Antminer', dhcp: false, ipaddress: '127.0.17.66', netmask: '255.0.0.0', gateway: '127.0.0.1', dnsservers: ['127.0.0.1'] };
  await assert.rejects(rest(HANG, 'POST', '/api/v1/settings', { body: { network }, token, timeoutMs: 500 }), { code: 'TIMEOUT' });
  assert.equal(farm.get('127.0.17.66').network.ipaddress, '127.0.17.66');
  assert.equal((await rest('127.0.17.66', 'GET', '/api/v1/info')).status, 200);
});

test('the mining program answers version on the miner API, so scans find the miner', async () => {
  const version = await apiCommand(S21, 'version');
  assert.equal(version.VERSION[0].Type, 'Antminer S21 Pro');
  assert.equal((await apiCommand(S21, 'stats')).STATUS[0].Code, 14);
});

test('uptime reads as busybox prints it', () => {
  const cases = [[0, '0 min'], [59, '0 min'], [4020, '1:07'], [86400, '1 day, 0 min'], [3 * 86400 + 4 * 3600 + 5 * 60, '3 days, 4:05']];
  for (const [seconds, want] of cases) assert.equal(uptimeText(seconds), want, String(seconds));
});

// The farm's own settings schema must judge bodies as the firmware's descriptions do.
test('the settings schema agrees with both OpenAPI descriptions', { skip: recorded('vnish_1.3.4_openapi.json') ? false : 'no ../shared fixtures' }, () => {
  const own = JSON.parse(readFileSync(new URL('../templates/vnish/settings-schema.json', import.meta.url), 'utf8'));
  const pool = (n) => ({ order: n, pass: 'x', url: `u${n}`, user: 'w' });
  const network = { hostname: 'h', dhcp: true, ipaddress: '1.2.3.4', netmask: 'm', gateway: 'g', dnsservers: ['d'], enable_network_check: true };
  const bodies = [
    { miner: { pools: [pool(0), pool(1), pool(2)] } },
    { miner: { pools: [pool(0), pool(1), pool(2), pool(3)] } },
    { miner: { pools: [{ url: 'u', user: 'w', pass: null }] } },
    { miner: { pools: [{ url: 'u', user: 'w' }] } },
    { miner: { overclock: { preset: '2500' } } },
    { miner: { overclock: { globals: { freq: 650, volt: 1350 }, preset: 'disabled' } } },
    { miner: { overclock: { globals: { freq: 650.5, volt: 1350 } } } },
    { miner: { overclock: { globals: { freq: -1 } } } },
    { miner: { cooling: { mode: { name: 'immers' } } } },
    { miner: { cooling: { mode: { name: 'immersion' } } } },
    { network },
    { network: { ...network, dnsservers: '8.8.8.8' } },
    { network: { ...network, hostname: undefined } },
    { network: { ...network, dhcp: 'no' } },
    { password: { current: 'a', pw: 'b' } },
    { password: { current: 'a' } },
    { password: null, miner: null, network: null },
    [],
  ];
  for (const file of ['vnish_1.2.6_openapi.json', 'vnish_1.3.4_openapi.json']) {
    const openapi = recorded(file);
    for (const body of bodies) {
      const value = JSON.parse(JSON.stringify(body));
      const firmware = checkSchema(value, openapi.components.schemas.InputConfig, { root: openapi });
      assert.equal(checkSchema(value, own) === null, firmware === null, `${file}: ${JSON.stringify(body)}: ${firmware}`);
    }
  }
});
