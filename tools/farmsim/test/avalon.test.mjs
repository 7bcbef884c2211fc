// The Avalon family: the recorded layouts, the "ascset" instructions, the single-threaded API,
// the web forms and the fault switches. Reads ../shared/fixtures/avalon beside the repository.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { startFarm } from '../index.js';
import { recordingsDir } from '../families/avalon/recordings.js';
import { apiCommand, apiExchange, digestRequest, httpRequest } from '../testing/clients.js';

const recordings = recordingsDir();
const missing = existsSync(recordings) ? false : `no recordings at ${recordings}`;
if (missing && process.env.CI) throw new Error(missing);
const recorded = (name) => JSON.parse(readFileSync(path.join(recordings, name), 'utf8'));

const msg = (reply) => reply.STATUS[0].Msg;
const ascset = (address, parameter) => apiCommand(address, 'ascset', { parameter });
const statusTextOf = (reply) => reply.STATS[0]['MM ID0'] ?? reply.STATS[0]['MM ID0:Summary'];

describe('avalon family', { skip: missing }, () => {
  let farm;
  // One miner of each layout, in this order, on 127.0.18.101 and up.
  const layouts = ['1566', '1246', '1066', 'q'];
  const address = (layout) => `127.0.18.${101 + layouts.indexOf(layout)}`;
  before(async () => {
    farm = await startFarm({ count: 0, family: 'avalon', base: '127.0.18.101', miners: layouts.map((model) => ({ model })) });
  });
  after(() => farm?.close());

  test('each layout reports its model, MAC form and status shape', async () => {
    const cases = [
      { layout: '1566', prod: 'AvalonMiner 15-194', mac: 'e0a57f001265', member: 'MM ID0', speed: true },
      { layout: '1246', prod: 'AvalonMiner 1246', mac: 'e0a57f001266', member: 'MM ID0', speed: true },
      { layout: '1066', prod: 'AvalonMiner 1066', mac: 'e0a57f001267', member: 'MM ID0', speed: false },
      { layout: 'q', prod: 'Avalon Q', mac: 'E0:A5:7F:00:12:68', member: 'MM ID0:Summary', speed: true },
    ];
    for (const c of cases) {
      const version = (await apiCommand(address(c.layout), 'version')).VERSION[0];
      assert.equal(version.PROD, c.prod, c.layout);
      assert.equal(version.MAC, c.mac, c.layout);
      const stats = (await apiCommand(address(c.layout), 'estats')).STATS[0];
      assert.equal(typeof stats[c.member], 'string', c.layout);
      assert.equal(/ GHSspd\[/.test(stats[c.member]), c.speed, c.layout);
    }
    const q = (await apiCommand(address('q'), 'version')).VERSION[0];
    assert.equal(q.VERSION, undefined);
    assert.equal(q.LVERSION, '25052801_14a19a2');
    assert.match((await apiCommand(address('q'), 'estats')).STATS[0].HBinfo, /^'HB0':\{PVT_T0\[/);
  });

  test('with the recorded clock a 1566 answers "estats" as recorded', async () => {
    await farm.patch(address('1566'), { clock: 'recorded' });
    assert.deepEqual(await apiCommand(address('1566'), 'estats'), recorded('avalon1566_estats.json'));
    await farm.patch(address('1566'), { clock: 'running', uptimeSeconds: 3725 });
    const running = await apiCommand(address('1566'), 'estats');
    assert.ok(running.STATS[0].Elapsed >= 3725 && running.STATS[0].Elapsed < 3735);
    assert.match(statusTextOf(running), new RegExp(` Elapsed\\[${running.STATS[0].Elapsed}\\] `));
  });

  test('pools list the miner\'s pools in the recorded shape', async () => {
    const pools = (await apiCommand(address('1566'), 'pools')).POOLS;
    assert.deepEqual(pools.map((p) => [p.POOL, p.URL, p.User, p['Stratum URL'], p.Priority]), [
      [0, 'stratum+tcp://stratum.pool.example:3333', 'vetrafarm.a0001', 'stratum.pool.example', 0],
      [1, 'stratum+tcp://backup.pool.example:443', 'vetrafarm.a0001', 'backup.pool.example', 1],
      [2, 'stratum+tcp://stratum.pool.example:25', 'vetrafarm.a0001', 'stratum.pool.example', 2],
    ]);
    assert.equal(pools[0]['Difficulty Accepted'], 38797312);
  });

  test('ascset instructions answer in the firmware\'s words and change the miner', async () => {
    const miner = address('1246');
    const cases = [
      ['0,led,1-255', 'ASC 0 set info: LED[0]', {}],
      ['0,led,1-1', 'ASC 0 set OK', { led: true }],
      ['0,led,1-255', 'ASC 0 set info: LED[1]', {}],
      ['0,led,1-0', 'ASC 0 set OK', { led: false }],
      ['0,workmode,get', 'ASC 0 set info: WORKMODE[1]', {}],
      ['0,workmode,set,0', 'ASC 0 set info: WORKMODE[0]', { workMode: 0 }],
      ['0,workmode,set,2', 'ASC 0 set failed: invalid workmode', { workMode: 0 }],
      ['0,ip', 'ASC 0 set info: IP[D 127.0.18.102 255.0.0.0 127.0.0.1]', {}],
      ['0,dns', 'ASC 0 set info: DNS[127.0.0.1]', {}],
      ['0,ip,s,127.0.18.150, 255.0.0.0, 127.0.0.1', 'ASC 0 set OK', {}],
      ['0,dns, 127.0.0.1,127.0.0.53', 'ASC 0 set OK', {}],
      ['0,ip', 'ASC 0 set info: IP[S 127.0.18.150 255.0.0.0 127.0.0.1]', {}],
      ['0,dns', 'ASC 0 set info: DNS[127.0.0.1 127.0.0.53]', {}],
      ['0,ip,s,127.0.18.150;reboot, 255.0.0.0, 127.0.0.1', 'ASC 0 set failed: invalid ip setting', {}],
      ['0,ip,d', 'ASC 0 set OK', {}],
      ['0,hashpower,0', 'ASC 0 set info: Power off hash now ...', { mining: false }],
      ['0,255', 'ASC 0 set failed: unknown option 255', {}],
      ['0,1', 'ASC 0 set failed: unknown option 1', {}],
    ];
    for (const [parameter, answer, changes] of cases) {
      const reply = await ascset(miner, parameter);
      assert.equal(msg(reply), answer, parameter);
      assert.equal(reply.STATUS[0].STATUS, answer.includes('failed') ? 'E' : answer.endsWith('OK') ? 'S' : 'I', parameter);
      const state = farm.get(miner);
      for (const [key, value] of Object.entries(changes)) assert.deepEqual(state[key], value, parameter);
    }
    assert.match(statusTextOf(await apiCommand(miner, 'estats')), /SYSTEMSTATU\[Work: In Idle, Hash Board: 3 \].* GHSspd\[0\.00\]/);
    // The Q acknowledges a work mode with "set OK" and knows three.
    assert.equal(msg(await ascset(address('q'), '0,workmode,set,2')), 'ASC 0 set OK');
    assert.match(statusTextOf(await apiCommand(address('q'), 'estats')), / WORKMODE\[2\] /);
  });

  test('an unknown command is answered with STATUS E', async () => {
    const reply = await apiCommand(address('1066'), 'summary+devs');
    assert.deepEqual([reply.STATUS[0].STATUS, reply.STATUS[0].Msg], ['E', 'Invalid command']);
  });

  test('a reboot answers or closes, then takes the saved pools and a static address', async () => {
    const miner = await farm.add({ family: 'avalon', address: '127.0.18.120', model: '1066' });
    await farm.patch(miner.id, { led: true, mining: false });
    assert.equal(msg(await ascset(miner.address, '0,reboot,0')), 'ASC 0 set OK');
    assert.deepEqual([farm.get(miner.id).led, farm.get(miner.id).mining], [false, true]);

    const form = 'pool1=stratum%2Btcp%3A%2F%2Fa.example%3A3333&worker1=w.1&passwd1=p%26q&pool2=&worker2=&passwd2=&pool3=&worker3=&passwd3=';
    assert.equal((await httpRequest(`http://${miner.address}/cgconf.cgi`, { method: 'POST', body: form })).status, 200);
    assert.equal(farm.get(miner.id).pools[0].url, 'stratum+tcp://stratum.pool.example:3333');
    await ascset(miner.address, '0,ip,s,127.0.18.121, 255.0.0.0, 127.0.0.1');
    await farm.patch(miner.id, { rebootReply: 'close' });
    const raw = await apiExchange(miner.address, JSON.stringify({ command: 'ascset', parameter: '0,reboot,0' }));
    assert.equal(raw.length, 0);
    const rebooted = farm.get(miner.id);
    assert.deepEqual(rebooted.pools, [{ url: 'stratum+tcp://a.example:3333', user: 'w.1', pass: 'p&q' }]);
    assert.equal(rebooted.address, '127.0.18.121');
    assert.equal((await apiCommand('127.0.18.121', 'version')).VERSION[0].PROD, 'AvalonMiner 1066');
    await farm.remove(miner.id);
  });

  test('the API serves one connection at a time and counts those that overlap', async () => {
    const miner = address('1566');
    await farm.patch(miner, { apiOverlaps: 0, fault: { kind: 'slow', delayMs: 150, port: 'api' } });
    for (let i = 0; i < 3; i++) await apiCommand(miner, 'version');
    assert.equal(farm.get(miner).apiOverlaps, 0);
    const started = Date.now();
    const replies = await Promise.all([0, 1, 2].map(() => apiCommand(miner, 'version')));
    assert.equal(replies.length, 3);
    assert.ok(Date.now() - started >= 3 * 150 - 20, 'answered one after another');
    assert.equal(farm.get(miner).apiOverlaps, 2);
    await farm.patch(miner, { fault: null, apiOverlaps: 0 });
  });

  test('the forms need no login; the log page needs Digest', async () => {
    const miner = address('q');
    const change = await httpRequest(`http://${miner}/admin.cgi`, { method: 'POST', body: 'passwd=n%26w+pw&confirm=n%26w+pw' });
    assert.equal(change.status, 200);
    assert.equal(farm.get(miner).password, 'n&w pw');
    assert.equal((await httpRequest(`http://${miner}/updatecglog.cgi`)).status, 401);
    const log = await digestRequest(miner, '/updatecglog.cgi', { password: 'n&w pw' });
    assert.equal(log.status, 200);
    assert.match(log.body, /^\[cgminer\] Started cgminer 4\.11\.1 on Avalon Q\n/);
    const [posted] = farm.requests(miner).filter((r) => r.path === '/admin.cgi');
    assert.equal(posted.body, 'passwd=n%26w+pw&confirm=n%26w+pw');
    await farm.patch(miner, { password: 'root' });
  });

  test('fault switches: an empty reply, a 401 or 500 page, a hang', async () => {
    const miner = address('1066');
    await farm.patch(miner, { fault: { api: 'empty', web: 'serverError' } });
    assert.equal((await apiExchange(miner, '{"command":"version"}')).length, 0);
    assert.equal((await httpRequest(`http://${miner}/cgconf.cgi`, { method: 'POST', body: '' })).status, 500);
    await farm.patch(miner, { fault: { web: 'empty' } });
    const empty = await httpRequest(`http://${miner}/admin.cgi`, { method: 'POST', body: 'passwd=a&confirm=a' });
    assert.deepEqual([empty.status, empty.body], [200, '']);
    await farm.patch(miner, { fault: 'wrongPassword' });
    assert.equal((await httpRequest(`http://${miner}/admin.cgi`, { method: 'POST', body: 'passwd=a&confirm=a' })).status, 401);
    await farm.patch(miner, { fault: { kind: 'silent', port: 'api' } });
    await assert.rejects(apiExchange(miner, '{"command":"version"}', { timeoutMs: 200 }), { code: 'TIMEOUT' });
    await farm.patch(miner, { fault: null });
    assert.equal((await apiCommand(miner, 'version')).VERSION[0].PROD, 'AvalonMiner 1066');
  });
});
