import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { startFarm } from '../index.js';
import { DigestGuard } from '../lib/digest.js';
import { digestRequest, httpRequest, webJson } from '../testing/clients.js';

const run = promisify(execFile);
let farm;
before(async () => {
  farm = await startFarm({ count: 2, base: '127.0.4.1', models: ['Antminer S19j Pro', 'Antminer S9j'] });
});
after(() => farm.close());

test('every page asks for digest credentials in the firmware realm', async () => {
  for (const path of ['/', '/cgi-bin/get_system_info.cgi', '/cgi-bin/no_such_page.cgi']) {
    const reply = await httpRequest(`http://127.0.4.1${path}`);
    assert.equal(reply.status, 401, path);
    const challenge = reply.headers['www-authenticate'];
    assert.match(challenge, /^Digest /);
    assert.match(challenge, /realm="antMiner Configuration"/);
    assert.match(challenge, /qop="auth"/);
    assert.match(reply.body, /<title>401 - Unauthorized<\/title>/);
  }
});

test('the right password opens the pages and a wrong one is refused', async () => {
  const info = await webJson('127.0.4.1', '/cgi-bin/get_system_info.cgi');
  assert.equal(info.minertype, 'Antminer S19j Pro');
  assert.equal(info.macaddr, farm.get('127.0.4.1').mac);
  assert.equal(info.ipaddress, '127.0.4.1');
  const refused = await digestRequest('127.0.4.1', '/cgi-bin/get_system_info.cgi', { password: 'nope' });
  assert.equal(refused.status, 401);
  const wrongUser = await digestRequest('127.0.4.1', '/cgi-bin/get_system_info.cgi', { username: 'admin' });
  assert.equal(wrongUser.status, 401);
});

test('libcurl, the agent HTTP client, authenticates', async (t) => {
  const curl = await run('curl', ['--version']).catch(() => null);
  if (!curl && process.env.CI) assert.fail('curl is not installed (CI is set: a missing part fails)');
  if (!curl) return t.skip('curl is not installed');
  const { stdout } = await run('curl', ['-s', '--digest', '-u', 'root:root', 'http://127.0.4.2/cgi-bin/get_network_info.cgi']);
  assert.equal(JSON.parse(stdout).macaddr, farm.get('127.0.4.2').mac);
  const { stdout: code } = await run('curl', ['-s', '-o', '/dev/null', '-w', '%{http_code}', '--digest', '-u', 'root:bad', 'http://127.0.4.2/cgi-bin/get_network_info.cgi']);
  assert.equal(code, '401');
});

test('an old nonce is stale, a made-up one is refused outright', () => {
  const guard = new DigestGuard({ realm: 'r', nonceLifetimeMs: 1000 });
  assert.equal(guard.checkNonce(guard.newNonce()), 'valid');
  assert.equal(guard.checkNonce(guard.newNonce(Date.now() - 5000)), 'stale');
  assert.equal(guard.checkNonce('0'.repeat(44)), 'forged');
  assert.equal(guard.checkNonce(guard.newNonce().replace(/.$/, (c) => (c === 'a' ? 'b' : 'a'))), 'forged');
  // A miner's own lifetime (state nonceLifetimeMs) overrides the guard's.
  const recent = guard.newNonce(Date.now() - 500);
  assert.equal(guard.checkNonce(recent), 'valid');
  assert.equal(guard.checkNonce(recent, Date.now(), 100), 'stale');
});

test('staleNonces refuses that many good nonces as stale, then the pages open again', async () => {
  await farm.patch('127.0.4.1', { staleNonces: 1 });
  const refused = await digestRequest('127.0.4.1', '/cgi-bin/get_system_info.cgi');
  assert.equal(refused.status, 401);
  assert.match(refused.headers['www-authenticate'], /stale=true/);
  assert.equal(farm.get('127.0.4.1').staleNonces, 0);
  assert.equal((await digestRequest('127.0.4.1', '/cgi-bin/get_system_info.cgi')).status, 200);
});

test('the read pages have the shapes the firmware gives', async () => {
  const network = await webJson('127.0.4.1', '/cgi-bin/get_network_info.cgi');
  assert.deepEqual(
    [network.nettype, network.conf_nettype, network.ipaddress, network.macaddr, typeof network.conf_hostname],
    ['DHCP', 'DHCP', '127.0.4.1', farm.get('127.0.4.1').mac, 'string'],
  );
  const conf = await digestRequest('127.0.4.1', '/cgi-bin/get_miner_conf.cgi');
  assert.match(conf.body, /\n\]\n,\n/, 'the configuration file layout, "]" and "," on their own lines');
  const parsed = JSON.parse(conf.body);
  assert.equal(parsed.pools.length, 3);
  assert.deepEqual(Object.keys(parsed.pools[0]), ['url', 'user', 'pass']);
  assert.equal(parsed['miner-mode'], 0);
  const classic = await webJson('127.0.4.2', '/cgi-bin/get_system_info.cgi');
  assert.equal(classic.minertype, 'Antminer S9j');
  assert.equal(classic.bmminer_version, '2.0.0');
});

test('log pages answer text, and unknown pages the web server not-found page', async () => {
  for (const path of ['/cgi-bin/get_kernel_log.cgi', '/cgi-bin/log.cgi', '/cgi-bin/get_system_log.cgi', '/cgi-bin/hlog.cgi']) {
    const reply = await digestRequest('127.0.4.1', path);
    assert.equal(reply.status, 200, path);
    assert.ok(reply.body.length > 2000, `${path} is long enough to be cut by the agent`);
  }
  const missing = await digestRequest('127.0.4.1', '/cgi-bin/get_profiles_missing.cgi');
  assert.equal(missing.status, 404);
  assert.match(missing.body, /<title>404 - Not Found<\/title>/);
});
