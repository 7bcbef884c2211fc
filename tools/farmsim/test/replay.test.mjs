import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { startFarm } from '../index.js';
import { classifyRecording } from '../lib/replay.js';
import stock from '../families/stock.js';
import { apiCommand, apiExchange, digestRequest } from '../testing/clients.js';

// The shared recordings sit beside the repository (shared/ next to the work tree).
const FIXTURES = process.env.FARMSIM_FIXTURES ?? fileURLToPath(new URL('../../../../shared/fixtures/antminer', import.meta.url));
const present = existsSync(FIXTURES);
const skip = present ? false : `recordings not found at ${FIXTURES}`;
// Under CI (CI set) the recordings must be there: their absence fails the run, never a skip.
if (skip && process.env.CI) test('the real recordings are there', () => assert.fail(skip));

test('recording file names map to reply names and sets', () => {
  const cases = [
    ['s19pro_49.0.1.3_stats.json', { set: 's19pro_49.0.1.3', key: 'api:stats' }],
    ['s19kpro_FR-1.17_stats_cgi.json', { set: 's19kpro_FR-1.17', key: 'web:/cgi-bin/stats.cgi' }],
    ['ks5pro_2024-08-28_get_network_info.json', { set: 'ks5pro_2024-08-28', key: 'web:/cgi-bin/get_network_info.cgi' }],
    ['s19j_get_system_info_pyasic_issue83.json', { set: 's19j', key: 'web:/cgi-bin/get_system_info.cgi' }],
    ['s19jpro_hiveon_version_pyasic_issue243.json', { set: 's19jpro_hiveon', key: 'api:version' }],
    ['s19kpro_fw202502051630_cgminer.conf.factory.txt', null],
    ['notes.md', null],
  ];
  for (const [name, expected] of cases) assert.deepEqual(classifyRecording(name, stock.replayNames), expected, name);
});

let farm;
before(async () => {
  if (!present) return;
  farm = await startFarm({
    base: '127.0.8.1',
    replay: FIXTURES,
    miners: [{ replaySet: 's19pro_49.0.1.3' }, { replaySet: 'ks5pro_2024-08-28' }, { replaySet: 's9_bmminer-2.0.0' }],
  });
});
after(() => farm?.close());

test('recorded API replies are served byte for byte, NUL-terminated', { skip }, async () => {
  for (const command of ['version', 'stats', 'summary', 'pools', 'devs']) {
    const raw = await apiExchange('127.0.8.1', JSON.stringify({ command }));
    const recorded = readFileSync(`${FIXTURES}/s19pro_49.0.1.3_${command}.json`);
    assert.deepEqual(raw, Buffer.concat([recorded, Buffer.from([0])]), command);
  }
  assert.equal(farm.get('127.0.8.1').model, 'Antminer S19 Pro', 'the model comes from the recordings');
});

test('recorded web pages are served behind digest, the rest comes from the templates', { skip }, async () => {
  const page = await digestRequest('127.0.8.2', '/cgi-bin/get_miner_conf.cgi');
  assert.equal(page.body, readFileSync(`${FIXTURES}/ks5pro_2024-08-28_get_miner_conf.json`, 'utf8'));
  assert.equal((await digestRequest('127.0.8.2', '/cgi-bin/get_miner_conf.cgi', { password: 'x' })).status, 401);
  const stats = await apiCommand('127.0.8.2', 'stats');
  assert.equal(stats.STATS[0].Type, 'Antminer KS5 Pro', 'unrecorded replies follow the recorded model');
});

test('a recording that is itself broken is replayed as it is', { skip }, async () => {
  const raw = await apiExchange('127.0.8.3', '{"command":"stats"}');
  assert.match(raw.toString(), /"Type":"Antminer S9"\}\{"STATS":0/);
  assert.throws(() => JSON.parse(raw.subarray(0, -1).toString()));
});
