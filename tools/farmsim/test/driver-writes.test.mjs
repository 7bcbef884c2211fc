import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFarm } from '../index.js';
import { apiCommand, digestRequest, webJson } from '../testing/clients.js';

// The agent's stock write requests, byte for byte as its driver sends them, and what each
// changes in the miner's later answers. Miners: .1 S19j Pro, .2 S9j, .3 S17 Pro.
let farm;
before(async () => {
  farm = await startFarm({ count: 3, base: '127.0.46.1', models: ['Antminer S19j Pro', 'Antminer S9j', 'Antminer S17 Pro'] });
});
after(() => farm.close());

const post = async (address, path, body, options) => {
  const answer = await digestRequest(address, path, { method: 'POST', body, ...options });
  return { status: answer.status, ...JSON.parse(answer.body) };
};
const lastWebBody = (address, path) => farm.requests(address).filter((r) => r.port === 'web' && r.path === path && r.status === 200).at(-1)?.body;

test('every body is recorded as it arrived', async () => {
  const dhcp = '{"ipHost": "Antminer", "ipPro": 1,"ipAddress": "","ipSub": "","ipGateway": "","ipDns": ""}';
  assert.equal((await post('127.0.46.1', '/cgi-bin/set_network_conf.cgi', dhcp)).stats, 'success');
  assert.equal(lastWebBody('127.0.46.1', '/cgi-bin/set_network_conf.cgi'), dhcp);
  await post('127.0.46.1', '/cgi-bin/find_mode.cgi', 'mode=1');
  assert.equal(lastWebBody('127.0.46.1', '/cgi-bin/find_mode.cgi'), 'mode=1');
  assert.equal(farm.get('127.0.46.1').led, true);
});

test('generic tuning commands: custom profile, generation on and off, deletion', async () => {
  const custom = '{"version":"4","x-custom-profile-chip-stable-trust":"90","x-custom-profile-freq-max":"600","x-custom-profile-freq-min":"400","x-custom-profile-freq-step":"5","x-custom-profile-hashrate-ideal-trust":"95","x-custom-profile-rounds-max":"3","x-custom-profile-volt-max":"1400","x-custom-profile-volt-min":"1400","x-custom-profile-volt-step":"10"}';
  assert.equal((await post('127.0.46.1', '/cgi-bin/set_miner_conf.cgi', custom)).stats, 'success');
  const conf = await webJson('127.0.46.1', '/cgi-bin/get_miner_conf.cgi');
  assert.equal(conf['x-custom-profile-volt-min'], '1400');
  assert.equal(conf['x-custom-profile-freq-max'], '600');
  assert.equal(conf.pools.length, 3, 'a tuning change keeps the pools');

  await post('127.0.46.1', '/cgi-bin/set_generate_profiles.cgi', '{"data":"1","version":"4"}');
  assert.equal(farm.get('127.0.46.1').profileGeneration, true);
  await post('127.0.46.1', '/cgi-bin/set_generate_profiles.cgi', '{"data":"0","version":"4"}');
  assert.equal(farm.get('127.0.46.1').profileGeneration, false);
  await post('127.0.46.1', '/cgi-bin/delete_autotune_results.cgi', '{}');
  const list = await webJson('127.0.46.1', '/cgi-bin/get_profiles_and_validated_config.cgi');
  assert.deepEqual(list.data[0].profiles, []);
});

test('older models: nine pool lines without the scheme, and the one-line tuning switches', async () => {
  const lines = 'new1.example:3333\nfarm.w1\nx\nstratum+ssl://new2.example:443\nfarm.w2\nx\nnew3.example:25\nfarm.w3\nx';
  assert.equal((await post('127.0.46.2', '/cgi-bin/set_miner_conf.cgi', lines)).stats, 'success');
  const pools = (await apiCommand('127.0.46.2', 'pools')).POOLS.map((p) => [p.URL, p.User]);
  assert.deepEqual(pools, [['stratum+tcp://new1.example:3333', 'farm.w1'], ['stratum+ssl://new2.example:443', 'farm.w2'], ['stratum+tcp://new3.example:25', 'farm.w3']]);

  const conf = await webJson('127.0.46.3', '/cgi-bin/get_miner_conf.cgi');
  for (const line of [`${conf['tuner-ignore-min-volt-limit']}\n`, `${conf['bitmain-autotune-profile']}\n`]) {
    assert.equal((await post('127.0.46.3', '/cgi-bin/set_miner_conf_custom.cgi', line)).stats, 'success');
    assert.deepEqual(farm.get('127.0.46.3').lastCustomConf, [line.trim()]);
  }
});

test('a password change with a quote in it, then the credential check sees it', async () => {
  const body = '{"curPwd":"root","newPwd":"a\\"b","confirmPwd":"a\\"b"}';
  assert.equal((await post('127.0.46.2', '/cgi-bin/passwd.cgi', body)).stats, 'success');
  assert.equal(farm.get('127.0.46.2').password, 'a"b');
  const info = await webJson('127.0.46.2', '/cgi-bin/get_system_info.cgi', { password: 'a"b' });
  assert.equal(info.macaddr, farm.get('127.0.46.2').mac);
  assert.equal((await digestRequest('127.0.46.2', '/cgi-bin/get_system_info.cgi')).status, 401);
});
