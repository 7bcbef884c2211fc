import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFarm } from '../index.js';
import { apiCommand, connectOutcome, digestRequest, httpRequest } from '../testing/clients.js';

let farm;
before(async () => {
  farm = await startFarm({ count: 2, base: '127.0.7.1', controlPort: 0, models: ['Antminer S19j Pro', 'Antminer S9j'] });
});
after(() => farm.close());

const control = async (method, path, body) => {
  const reply = await httpRequest(`${farm.controlUrl}${path}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });
  return { status: reply.status, json: JSON.parse(reply.body) };
};

test('the control server listens on loopback and lists the miners', async () => {
  assert.match(farm.controlUrl, /^http:\/\/127\.0\.0\.1:\d+$/);
  const { status, json } = await control('GET', '/miners');
  assert.equal(status, 200);
  assert.deepEqual(json.map((m) => [m.id, m.address, m.model]), [[1, '127.0.7.1', 'Antminer S19j Pro'], [2, '127.0.7.2', 'Antminer S9j']]);
  assert.match(json[0].mac, /^([0-9A-F]{2}:){5}[0-9A-F]{2}$/);
  assert.notEqual(json[0].mac, json[1].mac);
});

test('patching the state changes what the miner answers', async () => {
  const { json } = await control('PATCH', '/miners/127.0.7.1', {
    model: 'Antminer S21',
    mac: '02:11:22:33:44:55',
    pools: [{ url: 'stratum+tcp://x.example:1', user: 'w', pass: 'p' }],
    statsExtra: { chain_rate2: '0' },
  });
  assert.equal(json.model, 'Antminer S21');
  const stats = await apiCommand('127.0.7.1', 'stats');
  assert.equal(stats.STATS[0].Type, 'Antminer S21');
  assert.equal(stats.STATS[1].chain_rate2, '0');
  assert.deepEqual((await apiCommand('127.0.7.1', 'pools')).POOLS.map((p) => p.URL), ['stratum+tcp://x.example:1']);
  const info = JSON.parse((await digestRequest('127.0.7.1', '/cgi-bin/get_system_info.cgi')).body);
  assert.deepEqual([info.minertype, info.macaddr], ['Antminer S21', '02:11:22:33:44:55']);

  await control('PATCH', '/miners/1', { replies: { 'api:version': '{"VERSION":[{"BMMiner":"1","LUXminer":"2"}]}' } });
  assert.equal((await apiCommand('127.0.7.1', 'version')).VERSION[0].LUXminer, '2');
  await control('PATCH', '/miners/1', { replies: null });
});

test('bad requests get an error and change nothing', async () => {
  const before = (await control('GET', '/miners/1')).json;
  const cases = [
    ['PATCH', '/miners/1', { mac: 'not-a-mac' }, 400],
    ['PATCH', '/miners/1', { mining: 'yes' }, 400],
    ['PATCH', '/miners/1', { model: 'Antminer S19', colour: 'red' }, 400],
    ['PATCH', '/miners/1', { fault: 'meltdown' }, 400],
    ['PATCH', '/miners/1', { address: '127.0.7.2' }, 409],
    ['POST', '/miners', { address: '10.0.0.5' }, 400],
    ['GET', '/miners/99', undefined, 404],
    ['GET', '/nowhere', undefined, 404],
    ['PUT', '/miners', {}, 405],
  ];
  for (const [method, path, body, status] of cases) {
    const reply = await control(method, path, body);
    assert.equal(reply.status, status, `${method} ${path} ${JSON.stringify(body)}`);
    assert.equal(typeof reply.json.error, 'string');
  }
  assert.deepEqual((await control('GET', '/miners/1')).json.model, before.model);
});

test('the request log records API commands and web requests, and can be read from a point and cleared', async () => {
  await control('DELETE', '/miners/2/requests');
  await apiCommand('127.0.7.2', 'devs');
  const body = 'mode=1';
  await digestRequest('127.0.7.2', '/cgi-bin/find_mode.cgi', { method: 'POST', body });
  const log = (await control('GET', '/miners/2/requests')).json;
  assert.deepEqual(log.map((e) => e.port), ['api', 'web', 'web'], 'the digest exchange is two requests');
  assert.equal(log[0].command, 'devs');
  assert.equal(log[0].raw, '{"command":"devs"}');
  assert.deepEqual([log[2].method, log[2].path, log[2].body, log[2].status], ['POST', '/cgi-bin/find_mode.cgi', body, 200]);
  assert.match(log[2].headers.authorization, /^Digest /);
  assert.equal(log[1].status, 401);

  const since = (await control('GET', `/miners/2/requests?since=${log[1].seq}`)).json;
  assert.deepEqual(since.map((e) => e.seq), [log[2].seq]);
  await control('DELETE', '/miners/2/requests');
  assert.deepEqual((await control('GET', '/miners/2/requests')).json, []);
});

test('a moved miner leaves its old address and answers on the new one with the same identity', async () => {
  const before = (await control('GET', '/miners/2')).json;
  const { status, json } = await control('POST', '/miners/2/move', { address: '127.0.7.50' });
  assert.equal(status, 200);
  assert.equal(json.address, '127.0.7.50');
  assert.equal(await connectOutcome('127.0.7.2', 4028), 'refused');
  assert.equal(await connectOutcome('127.0.7.2', 80), 'refused');
  const network = JSON.parse((await digestRequest('127.0.7.50', '/cgi-bin/get_network_info.cgi')).body);
  assert.deepEqual([network.ipaddress, network.macaddr], ['127.0.7.50', before.mac]);
  assert.equal((await control('GET', '/miners/127.0.7.50')).json.id, 2);
});

test('miners are added and removed at run time, through HTTP and the JS API alike', async () => {
  const added = await control('POST', '/miners', { address: '127.0.7.60', model: 'Antminer L3+', password: 'secret' });
  assert.equal(added.status, 201);
  assert.equal((await apiCommand('127.0.7.60', 'version')).VERSION[0].CGMiner, '4.9.0');
  assert.equal((await digestRequest('127.0.7.60', '/', { password: 'secret' })).status, 200);
  assert.equal((await control('DELETE', '/miners/127.0.7.60')).status, 200);
  assert.equal(await connectOutcome('127.0.7.60', 4028), 'refused');

  const viaJs = await farm.add({ model: 'Antminer T17' });
  assert.equal(farm.get(viaJs.id).model, 'Antminer T17');
  await farm.remove(viaJs.id);
  assert.throws(() => farm.get(viaJs.id), /no miner/);
});
