import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { startFarm } from '../index.js';
import { apiCommand, connectOutcome, digestRequest, webJson } from '../testing/clients.js';

// Miners: .1 S19j Pro, .2 S9j, .3 S17 Pro, .4 L3+, .5 S19j Pro for password and network.
let farm;
before(async () => {
  farm = await startFarm({
    count: 6,
    base: '127.0.5.1',
    models: ['Antminer S19j Pro', 'Antminer S9j', 'Antminer S17 Pro', 'Antminer L3+', 'Antminer S19j Pro', 'Antminer S19 Pro'],
  });
});
after(() => farm.close());

const post = (address, path, body, options) => digestRequest(address, path, { method: 'POST', body, ...options });
const stats = async (address) => (await apiCommand(address, 'stats')).STATS[1];

test('the generic stop and start switch the work mode and keep the pools', async () => {
  const conf = await webJson('127.0.5.1', '/cgi-bin/get_miner_conf.cgi');
  const stop = await post('127.0.5.1', '/cgi-bin/set_miner_conf.cgi', JSON.stringify({ 'miner-mode': 1, pools: conf.pools, version: '4' }));
  assert.deepEqual(JSON.parse(stop.body), { stats: 'success', code: 'M000', msg: 'OK!' });

  const sleeping = await stats('127.0.5.1');
  assert.deepEqual([sleeping.chain_rate1, sleeping.chain_acs1, sleeping['GHS 5s'], sleeping.fan1], ['0', '', 0, 0]);
  assert.equal((await webJson('127.0.5.1', '/cgi-bin/get_miner_conf.cgi'))['miner-mode'], 1);
  assert.deepEqual((await webJson('127.0.5.1', '/cgi-bin/get_miner_conf.cgi')).pools, conf.pools);
  assert.equal(farm.get('127.0.5.1').mining, false);

  await post('127.0.5.1', '/cgi-bin/set_miner_conf.cgi', JSON.stringify({ 'miner-mode': 0, pools: conf.pools, version: '4' }));
  assert.ok(Number((await stats('127.0.5.1')).chain_rate1) > 0);
});

test('pool changes reach the pools reply, in both the JSON and the nine-line form', async () => {
  const pools = [1, 2, 3].map((n) => ({ url: `stratum+tcp://p${n}.example:3333`, user: `u${n}`, pass: `x${n}` }));
  await post('127.0.5.6', '/cgi-bin/set_miner_conf.cgi', JSON.stringify({ pools, version: '4' }));
  const reply = await apiCommand('127.0.5.6', 'pools');
  assert.deepEqual(reply.POOLS.map((p) => [p.URL, p.User]), pools.map((p) => [p.url, p.user]));
  assert.equal((await webJson('127.0.5.6', '/cgi-bin/get_miner_conf.cgi')).pools[2].pass, 'x3');

  const lines = ['a.example:3333', 'ua', 'pa', 'stratum+ssl://b.example:443', 'ub', 'pb', 'c.example:25', 'uc', 'pc'].join('\n');
  await post('127.0.5.2', '/cgi-bin/set_miner_conf.cgi', lines);
  const s9 = await apiCommand('127.0.5.2', 'pools');
  assert.deepEqual(s9.POOLS.map((p) => p.URL), ['stratum+tcp://a.example:3333', 'stratum+ssl://b.example:443', 'stratum+tcp://c.example:25']);

  const refused = await post('127.0.5.2', '/cgi-bin/set_miner_conf.cgi', 'only\ntwo');
  assert.equal(JSON.parse(refused.body).stats, 'error');
});

test('older models stop and restart their mining program, which owns the API port', async () => {
  for (const [address, program, other] of [['127.0.5.2', 'bmminer', 'cgminer'], ['127.0.5.4', 'cgminer', 'bmminer']]) {
    assert.equal((await post(address, `/cgi-bin/stop_${other}.cgi`, '')).status, 404, `${address} has no ${other} script`);
    assert.equal((await post(address, `/cgi-bin/stop_${program}.cgi`, '')).status, 200);
    await sleep(20);
    assert.equal(await connectOutcome(address, 4028), 'refused');
    assert.equal(farm.get(address).mining, false);
    await post(address, `/cgi-bin/reboot_${program}.cgi`, '');
    await sleep(20);
    const block = await stats(address);
    assert.ok(block.Elapsed < 5, 'a restarted program counts its uptime from zero');
  }
});

test('the LED follows find_mode.cgi and blink.cgi', async () => {
  await post('127.0.5.1', '/cgi-bin/find_mode.cgi', 'mode=1');
  assert.equal(farm.get('127.0.5.1').led, true);
  assert.deepEqual(await webJson('127.0.5.1', '/cgi-bin/get_blink_status.cgi'), { blink: true });
  await post('127.0.5.1', '/cgi-bin/blink.cgi', '{"blink":false}');
  assert.equal(farm.get('127.0.5.1').led, false);
});

test('a password change moves the digest credentials; refusals keep the old password', async () => {
  const change = (current, next, confirm = next, password = current) =>
    post('127.0.5.5', '/cgi-bin/passwd.cgi', JSON.stringify({ curPwd: current, newPwd: next, confirmPwd: confirm }), { password }).then((r) => JSON.parse(r.body));

  assert.equal((await change('root', 'a', 'b')).stats, 'error');
  assert.equal((await change('wrong', 'a', 'a', 'root')).stats, 'error');
  await farm.patch('127.0.5.5', { passwordChangeError: 'password change is locked' });
  assert.deepEqual(await change('root', 'new-secret'), { stats: 'error', code: 'P004', msg: 'password change is locked' });
  assert.equal((await digestRequest('127.0.5.5', '/cgi-bin/get_system_info.cgi')).status, 200);

  await farm.patch('127.0.5.5', { passwordChangeError: null });
  assert.equal((await change('root', 'new-secret')).stats, 'success');
  assert.equal((await digestRequest('127.0.5.5', '/cgi-bin/get_system_info.cgi')).status, 401);
  assert.equal((await digestRequest('127.0.5.5', '/cgi-bin/get_system_info.cgi', { password: 'new-secret' })).status, 200);
  assert.equal(farm.get('127.0.5.5').password, 'new-secret');
});

test('network settings: static to a loopback address moves the miner, DHCP goes back to DHCP', async () => {
  const mac = farm.get('127.0.5.5').mac;
  const staticBody = '{"ipHost":"Antminer","ipPro":2,"ipAddress":"127.0.5.200","ipSub":"255.255.255.0","ipGateway":"127.0.5.254","ipDns":"127.0.5.253"}';
  const answer = await post('127.0.5.5', '/cgi-bin/set_network_conf.cgi', staticBody, { password: 'new-secret' });
  assert.equal(JSON.parse(answer.body).stats, 'success');
  await sleep(20);
  assert.equal(await connectOutcome('127.0.5.5', 80), 'refused');
  const info = await webJson('127.0.5.200', '/cgi-bin/get_network_info.cgi', { password: 'new-secret' });
  assert.deepEqual([info.nettype, info.ipaddress, info.conf_gateway, info.conf_dnsservers, info.macaddr], ['Static', '127.0.5.200', '127.0.5.254', '127.0.5.253', mac]);

  const dhcp = '{"ipHost": "Antminer", "ipPro": 1,"ipAddress": "","ipSub": "","ipGateway": "","ipDns": ""}';
  await post('127.0.5.200', '/cgi-bin/set_network_conf.cgi', dhcp, { password: 'new-secret' });
  const after = await webJson('127.0.5.200', '/cgi-bin/get_network_info.cgi', { password: 'new-secret' });
  assert.deepEqual([after.nettype, after.conf_ipaddress, after.conf_hostname], ['DHCP', '', 'Antminer']);

  // The address of another miner of the farm is never taken, even while that miner's
  // ports are closed and the operating system would allow it.
  await farm.patch('127.0.5.4', { fault: 'refusing' });
  await post('127.0.5.6', '/cgi-bin/set_network_conf.cgi', staticBody.replace('127.0.5.200', '127.0.5.4'));
  await sleep(20);
  assert.equal(farm.get('127.0.5.6').address, '127.0.5.6');
  assert.match(farm.get('127.0.5.6').lastError, /another miner of the farm/);
  assert.equal(await connectOutcome('127.0.5.6', 80), 'accepted');
  await farm.patch('127.0.5.4', { fault: null });
});

test('a reboot restarts the uptime, and with a downtime the miner is away meanwhile', async () => {
  await farm.patch('127.0.5.6', { rebootDowntimeMs: 150 });
  await digestRequest('127.0.5.6', '/cgi-bin/reboot.cgi');
  await sleep(30);
  assert.equal(await connectOutcome('127.0.5.6', 4028), 'refused');
  assert.equal(await connectOutcome('127.0.5.6', 80), 'refused');
  await sleep(250);
  assert.ok((await stats('127.0.5.6')).Elapsed <= 1);
});

test('tuning: profiles are listed and deleted; the older tuning script takes seven lines', async () => {
  const list = await webJson('127.0.5.1', '/cgi-bin/get_profiles_and_validated_config.cgi');
  assert.ok(list.data[0].profiles.length > 0);
  assert.deepEqual(Object.keys(list.data[0].profiles[0]), ['profile_name', 'profile_str']);
  await post('127.0.5.1', '/cgi-bin/set_miner_conf.cgi', JSON.stringify({ version: '4', 'x-autotune-profile': list.data[0].profiles[1].profile_name }));
  assert.equal(farm.get('127.0.5.1').activeProfile, list.data[0].profiles[1].profile_name);
  await post('127.0.5.1', '/cgi-bin/delete_autotune_results.cgi', '{}');
  assert.deepEqual((await webJson('127.0.5.1', '/cgi-bin/get_profiles_and_validated_config.cgi')).data[0].profiles, []);

  const conf = await webJson('127.0.5.3', '/cgi-bin/get_miner_conf.cgi');
  assert.equal(typeof conf['bitmain-autotune-profile'], 'string');
  const seven = ['low', '500', '700', '1700', '1900', '10', '5'].join('\n') + '\n';
  assert.equal(JSON.parse((await post('127.0.5.3', '/cgi-bin/set_miner_conf_custom.cgi', seven)).body).stats, 'success');
  assert.equal((await webJson('127.0.5.3', '/cgi-bin/get_miner_conf.cgi'))['user-profile-max-rounds'], '5');
  assert.equal((await digestRequest('127.0.5.1', '/cgi-bin/set_miner_conf_custom.cgi', { method: 'POST', body: seven })).status, 404);
});
