import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { startFarm } from '../index.js';
import { recordingsDirectory } from '../families/luxos/recordings.js';
import { apiCommand, apiExchange, connectOutcome, httpRequest } from '../testing/clients.js';

// The LuxOS family on 127.0.16.100-104: replies shaped like the recorded LuxOS replies, the
// login rules, the pool table, the log download and the per-command faults.
const present = existsSync(recordingsDirectory());
const skip = present || process.env.CI ? false : `LuxOS recordings not found at ${recordingsDirectory()}`;

let farm;
before(async () => {
  if (skip) return;
  farm = await startFarm({ count: 5, family: 'luxos', base: '127.0.16.100' });
});
after(() => farm?.close());

const [READS, LOGIN, POOLS, FAULTS, NETWORK] = ['127.0.16.100', '127.0.16.101', '127.0.16.102', '127.0.16.103', '127.0.16.104'];
const command = (address, name, parameter) => apiCommand(address, name, parameter === undefined ? {} : { parameter });
const status = (reply) => `${reply.STATUS[0].STATUS} ${reply.STATUS[0].Msg}`;

async function sessionOf(address) {
  const reply = await command(address, 'logon');
  assert.equal(status(reply), 'S Session created');
  return reply.SESSION[0].SessionID;
}

test('reads: the recorded replies with each miner\'s own identity, uptime and settings', { skip }, async () => {
  await farm.patch(READS, { uptimeFrozen: true, uptimeSeconds: 3453, hostname: 'rack1-a', led: { red: 'on' } });
  const { mac } = farm.get(READS);
  const version = await command(READS, 'version');
  assert.equal(version.VERSION[0].LUXminer, '2025.4.8.220305-57b389c7');
  assert.equal(version.VERSION[0].Type, 'Antminer S19k Pro');
  // LuxOS writes its members in key order.
  assert.deepEqual(Object.keys(version), ['STATUS', 'VERSION', 'id']);

  const stats = await command(READS, 'stats');
  assert.equal(stats.STATS[1].Elapsed, 3453);
  assert.equal(stats.STATS[1].miner_id, mac.replaceAll(':', ''));
  assert.deepEqual([1, 2, 3, 4].map((n) => stats.STATS[1][`chain_rate${n}`]), ['18910.28', '18939.95', '19067.67', '0']);

  const config = (await command(READS, 'config')).CONFIG[0];
  assert.deepEqual(
    { host: config.Hostname, mac: config.MACAddr, dhcp: config.DHCP, ip: config.IPAddr, led: config.RedLed, profile: config.Profile },
    { host: 'rack1-a', mac, dhcp: true, ip: READS, led: 'on', profile: '290MHz' },
  );
  assert.deepEqual((await command(READS, 'voltageget', '2')).VOLTAGE, [{ Board: 2, Voltage: 11.88 }]);
  assert.equal(status(await command(READS, 'voltageget', '3')), 'E Invalid board 3');
  assert.equal((await command(READS, 'profiles')).PROFILES.length, 25);
  assert.equal(status(await command(READS, 'frobnicate')), 'E Invalid command');

  // Asleep: the boards hash nothing and draw nothing.
  await farm.patch(READS, { curtailed: true });
  const asleep = await command(READS, 'stats');
  assert.deepEqual([1, 2, 3].map((n) => asleep.STATS[1][`chain_rate${n}`]), ['0', '0', '0']);
  assert.equal((await command(READS, 'power')).POWER[0].Watts, 0);
  await farm.patch(READS, { curtailed: false });
});

test('one login at a time; writes need its id; logoff, kill and idle time end it', { skip }, async () => {
  const id = await sessionOf(LOGIN);
  const second = await command(LOGIN, 'logon');
  assert.equal(status(second), 'E Another session is active');
  assert.equal(second.SESSION, undefined);
  assert.equal((await command(LOGIN, 'session')).SESSION[0].SessionID, id);

  for (const [name, parameter] of [['ledset', 'red,on'], ['curtail', 'sleep'], ['profileset', '290MHz'], ['netset', 'dhcp=true']]) {
    assert.equal(status(await command(LOGIN, name, parameter)), 'E Invalid session id', `${name} without the id`);
    assert.equal(status(await command(LOGIN, name, `wrong,${parameter}`)), 'E Invalid session id', `${name} with another id`);
  }
  assert.equal(status(await command(LOGIN, 'ledset', `${id},red,on`)), 'S LED set');
  assert.equal(farm.get(LOGIN).led.red, 'on');
  // Reads and pool commands need no login.
  assert.equal(status(await command(LOGIN, 'pools')), 'S 4 Pool(s)');

  assert.equal(status(await command(LOGIN, 'logoff', 'wrong')), 'E Invalid session id');
  assert.equal(status(await command(LOGIN, 'logoff', id)), 'S Session closed');
  assert.equal(status(await command(LOGIN, 'ledset', `${id},red,off`)), 'E Invalid session id');

  await sessionOf(LOGIN);
  assert.equal(status(await command(LOGIN, 'kill')), 'S Session killed');
  const afterKill = await sessionOf(LOGIN);

  await farm.patch(LOGIN, { sessionTimeoutMs: 150 });
  await sleep(300);
  assert.equal(status(await command(LOGIN, 'ledset', `${afterKill},red,off`)), 'E Invalid session id');
  await sessionOf(LOGIN);
  await farm.patch(LOGIN, { session: null, sessionTimeoutMs: 300000 });
});

test('the pool table: additions take the next id, ids close up after a removal', { skip }, async () => {
  const urls = () => farm.get(POOLS).pools.map((p) => p.url);
  const before = urls();
  assert.equal(before.length, 4);
  assert.equal(status(await command(POOLS, 'removepool', '1')), `S Removed pool 1:'${before[1]}'`);
  assert.deepEqual(urls(), [before[0], before[2], before[3]]);
  assert.equal(status(await command(POOLS, 'removepool', '3')), 'E Invalid pool id 3');
  assert.equal(status(await command(POOLS, 'addpool', 'stratum+tcp://new.example:3333,w1,x,0')), "S Added pool 3: 'stratum+tcp://new.example:3333'");
  assert.equal(status(await command(POOLS, 'addpool', 'stratum+tcp://new.example:3333,w1')), 'E Invalid addpool parameters stratum+tcp://new.example:3333,w1');
  const listed = (await command(POOLS, 'pools')).POOLS;
  assert.deepEqual(listed.map((p) => [p.POOL, p.URL, p.User]).at(-1), [3, 'stratum+tcp://new.example:3333', 'w1']);
  assert.deepEqual(farm.get(POOLS).pools.at(-1), { url: 'stratum+tcp://new.example:3333', user: 'w1', pass: 'x' });
});

test('faults: per-command refusals, close and hang; the 404 log page', { skip }, async () => {
  await farm.patch(FAULTS, { commandFaults: { ledset: 'error', curtail: 'fatal', pools: { msg: 'busy', code: 12 }, fans: 'close', power: 'hang' } });
  const id = await sessionOf(FAULTS);
  assert.equal(status(await command(FAULTS, 'ledset', `${id},red,on`)), 'E Simulated failure of ledset');
  assert.equal(status(await command(FAULTS, 'curtail', `${id},sleep`)), 'F Simulated failure of curtail');
  assert.equal(status(await command(FAULTS, 'pools')), 'E busy');
  assert.equal((await apiExchange(FAULTS, '{"command":"fans"}')).length, 0);
  await assert.rejects(apiExchange(FAULTS, '{"command":"power"}', { timeoutMs: 300 }), { code: 'TIMEOUT' });
  await farm.patch(FAULTS, { commandFaults: { ledset: null, curtail: null, pools: null, fans: null, power: null }, session: null });
  assert.equal(status(await command(FAULTS, 'fans')), 'S 4 Fan(s)');
  assert.deepEqual(farm.get(FAULTS).commandFaults, {});
  // The recorded refusal of an update request.
  const update = await command(FAULTS, 'updaterun', `${await sessionOf(FAULTS)}`);
  assert.equal(status(update), 'E Unable to locate luxupdate process');

  const log = `http://${FAULTS}:8080/log/download?file=current/luxminer.log`;
  await farm.patch(FAULTS, { log: 'one\ntwo\n' });
  assert.deepEqual(await httpRequest(log).then((r) => [r.status, r.body]), [200, 'one\ntwo\n']);
  assert.equal((await httpRequest(`http://${FAULTS}:8080/log/download?file=other.log`)).status, 404);
  await farm.patch(FAULTS, { fault: 'logs404' });
  const missing = await httpRequest(log);
  assert.equal(missing.status, 404);
  assert.match(missing.body, /<title>404 - Not Found<\/title>/);
  await farm.patch(FAULTS, { fault: null, log: null });
  // The firmware's own log: a line a minute of uptime, at least 40.
  assert.ok((await httpRequest(log)).body.split('\n').length > 40);
  // Patches are checked before anything changes.
  await assert.rejects(farm.patch(FAULTS, { commandFaults: { ledset: 'sometimes' } }), /commandFaults.ledset/);
});

test('netset: static settings, a loopback address moves the miner; a reboot takes it away', { skip }, async () => {
  const id = await sessionOf(NETWORK);
  assert.equal(status(await command(NETWORK, 'netset', `${id},dhcp=false,hostname=h,ipaddress=1.2.3,netmask=255.0.0.0,gateway=127.0.0.1`)), 'E Invalid network setting ipaddress');
  assert.equal(status(await command(NETWORK, 'netset', `${id},dhcp=true,mode=x`)), 'E Invalid network setting mode=x');
  const moved = '127.0.16.110';
  const reply = await command(NETWORK, 'netset', `${id},dhcp=false,hostname=h2,ipaddress=${moved},netmask=255.0.0.0,gateway=127.0.0.1,dnsservers=8.8.8.8;1.1.1.1`);
  assert.equal(status(reply), 'S Network configuration set');
  for (let i = 0; i < 50 && farm.get(moved).listening.api === false; i++) await sleep(20);
  // The login outlives the move.
  assert.equal(status(await command(moved, 'logoff', id)), 'S Session closed');
  const config = (await command(moved, 'config')).CONFIG[0];
  assert.deepEqual([config.Hostname, config.DHCP, config.IPAddr, config.Netmask, config['DNS Servers']], ['h2', false, moved, '255.0.0.0', '8.8.8.8;1.1.1.1']);
  assert.equal(await connectOutcome(NETWORK, 4028), 'refused');

  await farm.patch(moved, { rebootDowntimeMs: 400 });
  const again = await sessionOf(moved);
  assert.equal(status(await command(moved, 'rebootdevice', again)), 'S Device reboot requested');
  for (let i = 0; i < 50 && (await connectOutcome(moved, 4028)) === 'accepted'; i++) await sleep(20);
  assert.equal(await connectOutcome(moved, 8080), 'refused');
  for (let i = 0; i < 100 && (await connectOutcome(moved, 4028)) !== 'accepted'; i++) await sleep(20);
  const state = farm.get(moved);
  assert.deepEqual([state.reboots, state.session, (await command(moved, 'stats')).STATS[1].Elapsed < 5], [1, null, true]);
});
