// The simulated Braiins OS firmware: its miner API, and a GraphQL API that checks every request
// against the recorded schema, needs a cookie login and keeps what each mutation changes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { startFarm } from '../index.js';
import { apiCommand } from '../testing/clients.js';
import { recordingsDirectory } from '../families/braiins/recordings.js';

const present = existsSync(path.join(recordingsDirectory(), 'bos_24.09_schema.graphql'));
if (!present && process.env.CI) throw new Error(`the Braiins OS recordings are missing at ${recordingsDirectory()}`);
const skip = present ? false : `recordings not found at ${recordingsDirectory()}`;

const A = '127.0.15.101'; // 24.09
const B = '127.0.15.102'; // 22.08

let farm;
before(async () => {
  if (skip) return;
  farm = await startFarm({ count: 0, family: 'braiins', controlPort: null });
  await farm.add({ address: A, model: 'Antminer S19j Pro' });
  await farm.add({ address: B, model: 'Antminer S9' });
});
after(() => farm?.close());

async function graphql(address, query, variables, cookie) {
  const reply = await fetch(`http://${address}/graphql`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(cookie && { cookie }) },
    body: JSON.stringify(variables === undefined ? { query } : { query, variables }),
  });
  const text = await reply.text();
  return { status: reply.status, cookie: reply.headers.get('set-cookie')?.split(';')[0] ?? null, body: text.startsWith('{') ? JSON.parse(text) : text };
}

const LOGIN = 'mutation ($password:String!$username:String!){auth{login(username: $username, password: $password){... on AuthError{message},__typename},__typename}}';

async function login(address, password = 'root') {
  const reply = await graphql(address, LOGIN, { username: 'root', password });
  return reply.cookie;
}

// The driver's documents, as it sends them.
const DOCUMENTS = [
  ['{bosminer{info{modelName}}}'],
  ['{bos{info{version{full}}}}'],
  ['{bosminer{info{workSolver{childSolvers{name,hwErrorMhs15M,hwDetails{frequencyMhz,voltageV},temperatures{name,degreesC},realHashrate{mhs5S}},power{approxConsumptionW}}}}}'],
  ['{bos{hostname,network{... on Dhcp{void},... on StaticIp{address,netmask,gateway,dnsServers},__typename}}}'],
  ['{bos{macAddress}}'],
  ['{bos{log(target: BOSMINER)}}'],
  ['{bos{log(target: SYSLOG)}}'],
  ['{bos{errors{errorCodes{code}}}}'],
  ['{bosminer{config{... on BosminerConfig{fanControl{immersionModeEnabled}},... on BosminerConfigError{message}}}}'],
  ['{bos{faultLight}}'],
  ['{bosminer{config{... on BosminerConfig{groups{id,pools{id,enabled,url,user,password}}}}}}'],
  [LOGIN, { username: 'root', password: 'root' }],
  ['mutation{bosminer{start{... on BosminerError{message},__typename},__typename}}'],
  ['mutation ($enable:Boolean!){bos{setFaultLight(enable: $enable){enabled}}}', { enable: false }],
  ['mutation ($groupID:ID!$poolID:ID!){bosminer{config{group(id: $groupID){... on GroupConfigurator{removePool(id: $poolID){... on PoolListError{message},... on AttributeError{message}}}}}}}', { groupID: '0', poolID: '999' }],
  ['mutation ($enabled:Boolean!$groupID:ID!$password:String!$url:String!$user:String!){bosminer{config{group(id: $groupID){... on AttributeError{message},... on GroupConfigurator{addPool(url: $url, user: $user, enabled: $enabled, password: $password){... on PoolRecordError{index,message,invalidUrl,invalidUser}}}}}}}', { enabled: true, groupID: '9', password: 'x', url: 'stratum+tcp://a:1', user: 'w' }],
  ['mutation ($apply:Boolean!$input:AutotuningIn!){bosminer{config{updateAutotuning(input: $input, apply: $apply){... on AttributeError{message},... on AutotuningError{message,mode,powerTarget,hashrateTarget}}}}}', { apply: true, input: { performanceScaling: { shutdownEnabled: false } } }],
];

test('every document the driver sends passes the recorded schema', { skip }, async () => {
  const cookie = await login(A);
  for (const [query, variables] of DOCUMENTS) {
    const reply = await graphql(A, query, variables, cookie);
    assert.equal(reply.status, 200, query);
    assert.equal(reply.body.errors, undefined, `${query}: ${JSON.stringify(reply.body.errors)}`);
    assert.equal(typeof reply.body.data, 'object', query);
  }
});

test('requests the schema does not allow are answered with GraphQL errors', { skip }, async () => {
  const cookie = await login(A);
  const tuning = '($apply:Boolean!$input:AutotuningIn!){bosminer{config{updateAutotuning(input: $input, apply: $apply){... on AttributeError{message}}}}}';
  const cases = [
    [`mutation ($apply:Boolean!$input:updateAutotuningInput!){bosminer{config{updateAutotuning(input: $input, apply: $apply){... on AttributeError{message}}}}}`, { apply: true, input: {} }, /Unknown type "updateAutotuningInput"/],
    [`mutation ${tuning}`, { apply: true, input: { mode: '' } }, /enumeration type "TunerMode" does not contain the value ""/],
    [`mutation ${tuning}`, { apply: true, input: { powerTarget: 900.5 } }, /powerTarget: expected an Int/],
    [`mutation ${tuning}`, { apply: true, input: { colour: 'red' } }, /unknown field "colour"/],
    [`mutation ${tuning}`, { input: {} }, /"apply".*not to be null|apply/],
    ['{bos{log(target: KERNEL)}}', undefined, /Expected type "LogTarget!", found KERNEL/],
    ['{bos{log}}', undefined, /argument "target" of type "LogTarget!" is required/],
    ['{bos{hostnames}}', undefined, /Unknown field "hostnames" on type "BosQuery"/],
    ['{bos{network{address}}}', undefined, /Unknown field "address" on type "BosNetworkConfig"/],
    ['{bos{network{... on VoidResult{void}}}}', undefined, /can never be of type "VoidResult"/],
    ['{bos}', undefined, /must have a selection of subfields/],
    ['mutation ($enable:String!){bos{setFaultLight(enable: $enable){enabled}}}', { enable: 'yes' }, /used in position expecting type "Boolean!"/],
    ['mutation ($enable:Boolean!$extra:ID!){bos{setFaultLight(enable: $enable){enabled}}}', { enable: true, extra: '1' }, /"\$extra" is never used/],
    ['mutation ($enable:Boolean!){bos{setFaultLight(enable: $enable){enabled}}}', {}, /not to be null/],
    ['{bos{macAddress}', undefined, /Expected "name", found "<EOF>"/],
  ];
  for (const [query, variables, message] of cases) {
    const reply = await graphql(A, query, variables, cookie);
    assert.equal(reply.status, 200, query);
    assert.equal(reply.body.data, undefined, query);
    assert.match(reply.body.errors.map((e) => e.message).join('\n'), message, query);
  }
  // Nothing ran: the autotuner is as it was.
  assert.equal(farm.get(A).autotuning.mode, 'POWER_TARGET');
});

test('a session cookie is needed for everything but the login and the model name', { skip }, async () => {
  assert.deepEqual((await graphql(A, '{bosminer{info{modelName}}}')).body, { data: { bosminer: { info: { modelName: 'Antminer S19j Pro' } } } });
  const refused = await graphql(A, '{bos{macAddress}}');
  assert.deepEqual(refused.body, { data: null, errors: [{ message: 'Unauthorized access', locations: [{ line: 1, column: 2 }], path: ['bos'] }] });

  const before = farm.get(A);
  const wrong = await graphql(A, LOGIN, { username: 'root', password: 'nope' });
  assert.equal(wrong.cookie, null);
  assert.deepEqual(wrong.body.data.auth.login, { message: 'Invalid username or password', __typename: 'AuthError' });
  const cookie = await login(A);
  assert.match(cookie, /^session=[0-9a-f]{32}$/);
  const after = farm.get(A);
  assert.equal(after.logins - before.logins, 2);
  assert.equal(after.failedLogins - before.failedLogins, 1);
  assert.equal((await graphql(A, '{bos{macAddress}}', undefined, cookie)).body.data.bos.macAddress, after.mac);
  assert.match((await graphql(A, '{bos{macAddress}}', undefined, 'session=0123')).body.errors[0].message, /^Unauthorized access$/);

  // A stale session, and sessions the miner forgot.
  await farm.patch(A, { sessionLifetimeMs: 1 });
  const short = await login(A);
  await new Promise((resolve) => setTimeout(resolve, 5));
  assert.equal((await graphql(A, '{bos{macAddress}}', undefined, short)).body.errors[0].message, 'Unauthorized access');
  await farm.patch(A, { sessionLifetimeMs: 3600000, sessions: null });
  assert.equal((await graphql(A, '{bos{macAddress}}', undefined, cookie)).body.errors[0].message, 'Unauthorized access');

  // Refusals counted out: a live session is refused twice, the login still works, then reads pass.
  const live = await login(A);
  await farm.patch(A, { refuseRequests: 2 });
  const refusals = [];
  for (let i = 0; i < 2; i++) refusals.push((await graphql(A, '{bos{macAddress}}', undefined, live)).body.errors?.[0].message);
  assert.deepEqual(refusals, ['Unauthorized access', 'Unauthorized access']);
  const again = await login(A);
  assert.equal((await graphql(A, '{bos{macAddress}}', undefined, again)).body.data.bos.macAddress, farm.get(A).mac);
  assert.equal(farm.get(A).refuseRequests, 0);
});

test('the fault switches: a failing endpoint, GraphQL errors, refusals and slow answers', { skip }, async () => {
  const cookie = await login(B);
  await farm.patch(B, { graphqlStatus: 502 });
  assert.equal((await graphql(B, '{bos{macAddress}}', undefined, cookie)).status, 502);
  await farm.patch(B, { graphqlStatus: null, graphqlErrors: ['database is locked'] });
  assert.deepEqual((await graphql(B, '{bos{macAddress}}', undefined, cookie)).body, { data: null, errors: [{ message: 'database is locked' }] });
  await farm.patch(B, { graphqlErrors: null, answerErrors: { setDhcp: 'no DHCP server', reboot: 'busy' }, answerDelays: { setDhcp: 300 } });
  const started = Date.now();
  const dhcp = await graphql(B, 'mutation{bos{network{setDhcp{... on VoidResult{void},... on DhcpError{message}}}}}', undefined, cookie);
  assert.ok(Date.now() - started >= 300);
  assert.deepEqual(dhcp.body.data.bos.network.setDhcp, { message: 'no DHCP server' });
  const reboot = await graphql(B, 'mutation{bos{reboot{... on BosError{message},__typename},__typename}}', undefined, cookie);
  assert.deepEqual(reboot.body.data.bos.reboot, { message: 'busy', __typename: 'BosError' });
  await farm.patch(B, { answerErrors: {}, answerDelays: {} });
});

test('mutations change the miner and later reads see it', { skip }, async () => {
  let cookie = await login(B);
  const run = async (query, variables) => (await graphql(B, query, variables, cookie)).body;

  const groups = '{bosminer{config{... on BosminerConfig{groups{id,pools{id,enabled,url,user,password}}}}}}';
  const before = (await run(groups)).data.bosminer.config.groups;
  assert.deepEqual(before.map((g) => [g.id, g.pools.length]), [['0', 1], ['2', 1]]);
  const add = 'mutation ($enabled:Boolean!$groupID:ID!$password:String!$url:String!$user:String!){bosminer{config{group(id: $groupID){... on AttributeError{message},... on GroupConfigurator{addPool(url: $url, user: $user, enabled: $enabled, password: $password){... on PoolRecordError{index,message,invalidUrl,invalidUser}}}}}}}';
  const added = await run(add, { enabled: true, groupID: '0', password: 'p', url: 'stratum+tcp://new.pool:3333', user: 'w.9' });
  assert.deepEqual(added.data.bosminer.config.group, { addPool: {} });
  const refused = await run(add, { enabled: true, groupID: '0', password: 'p', url: 'nonsense', user: 'w' });
  assert.deepEqual(refused.data.bosminer.config.group.addPool, { index: 2, message: 'invalid pool URL', invalidUrl: 'nonsense', invalidUser: null });
  const unknownGroup = await run(add, { enabled: true, groupID: '7', password: 'p', url: 'stratum+tcp://a:1', user: 'w' });
  assert.deepEqual(unknownGroup.data.bosminer.config.group, { message: "group with id '7' does not exist" });
  const remove = 'mutation ($groupID:ID!$poolID:ID!){bosminer{config{group(id: $groupID){... on GroupConfigurator{removePool(id: $poolID){... on PoolListError{message},... on AttributeError{message}}}}}}}';
  assert.deepEqual((await run(remove, { groupID: '2', poolID: before[1].pools[0].id })).data.bosminer.config.group.removePool, {});
  const afterPools = (await run(groups)).data.bosminer.config.groups;
  assert.deepEqual(afterPools.map((g) => g.pools.map((p) => p.url)), [[before[0].pools[0].url, 'stratum+tcp://new.pool:3333'], []]);
  assert.deepEqual((await apiCommand(B, 'pools')).POOLS.map((p) => p.URL), [before[0].pools[0].url, 'stratum+tcp://new.pool:3333']);

  await run('mutation ($enable:Boolean!){bos{setFaultLight(enable: $enable){enabled}}}', { enable: true });
  assert.equal((await run('{bos{faultLight}}')).data.bos.faultLight, true);

  const staticIp = 'mutation ($address:String!$dnsServers:[String!]!$gateway:String!$netmask:String!){bos{network{setStaticIp(address: $address, gateway: $gateway, netmask: $netmask, dnsServers: $dnsServers){... on VoidResult{void},... on StaticIpError{message,address,netmask,gateway,dnsServers}}}}}';
  const bad = await run(staticIp, { address: '10.0.0.300', dnsServers: ['1.1.1.1'], gateway: '10.0.0.1', netmask: '255.255.255.0' });
  assert.equal(bad.data.bos.network.setStaticIp.message, 'invalid static IP configuration');
  const set = await run(staticIp, { address: B, dnsServers: ['1.1.1.1', '8.8.8.8'], gateway: '127.0.0.1', netmask: '255.0.0.0' });
  assert.deepEqual(set.data.bos.network.setStaticIp, { void: null });
  const network = '{bos{hostname,network{... on Dhcp{void},... on StaticIp{address,netmask,gateway,dnsServers},__typename}}}';
  assert.deepEqual((await run(network)).data.bos.network, { address: B, netmask: '255.0.0.0', gateway: '127.0.0.1', dnsServers: ['1.1.1.1', '8.8.8.8'], __typename: 'StaticIp' });

  await run('mutation ($apply:Boolean!$input:AutotuningIn!){bosminer{config{updateAutotuning(input: $input, apply: $apply){... on AttributeError{message}}}}}', { apply: true, input: { mode: 'POWER_TARGET', powerTarget: 1100 } });
  assert.deepEqual(farm.get(B).autotuning, { mode: 'POWER_TARGET', powerTarget: 1100, hashrateTarget: null });

  await run('mutation{bosminer{stop{... on BosminerError{message},__typename},__typename}}');
  assert.equal((await apiCommand(B, 'summary')).SUMMARY[0]['MHS 5s'], 0);
  await run('mutation{bosminer{start{... on BosminerError{message},__typename},__typename}}');

  const password = await run('mutation ($newPassword:String!){bos{setPassword(newPassword: $newPassword){__typename,... on BosError{message}}}}', { newPassword: 'n3w' });
  assert.deepEqual(password.data.bos.setPassword, { __typename: 'VoidResult' });
  assert.equal(await login(B, 'root'), null);
  cookie = await login(B, 'n3w');
  assert.ok(cookie);

  await run('mutation{bos{reboot{... on BosError{message},__typename},__typename}}');
  assert.equal((await run('{bos{macAddress}}')).errors[0].message, 'Unauthorized access');
  await farm.patch(B, { password: 'root' });
});

test('the miner API answers in the recorded shapes', { skip }, async () => {
  const version = await apiCommand(A, 'version');
  assert.deepEqual(version.VERSION, [{ API: '3.7', BOSer: 'boser-buildroot 0.1.0-75912fc7' }]);
  assert.equal(version.STATUS[0].Description, 'BOSer boser-buildroot 0.1.0-75912fc7');
  assert.deepEqual((await apiCommand(A, 'fans')).FANS.map((f) => f.RPM), [6414, 6414, 6354, 6324]);
  assert.equal((await apiCommand(B, 'version')).VERSION[0].BOSer, 'boser-openwrt 0.1.0-11012d53');
  assert.equal((await apiCommand(A, 'tunerstatus')).TUNERSTATUS[0].TunerChainStatus.length, 3);
  const started = farm.get(A).minerStartedAt;
  await farm.patch(A, { clockMs: started + 717641000 });
  assert.equal((await apiCommand(A, 'summary')).SUMMARY[0].Elapsed, 717641);
  await farm.patch(A, { clockMs: null });
  assert.deepEqual((await apiCommand(A, 'estats')).STATUS[0].Msg, 'Invalid command');
});
