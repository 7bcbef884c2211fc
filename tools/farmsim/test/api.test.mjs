import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFarm } from '../index.js';
import { apiCommand, apiExchange } from '../testing/clients.js';

let farm;
before(async () => {
  farm = await startFarm({ count: 4, base: '127.0.3.1', models: ['Antminer S19j Pro', 'Antminer S9j', 'Antminer L3+', 'Antminer S19 (88 TH)'] });
});
after(() => farm.close());

test('a reply is the JSON followed by exactly one NUL byte, then the miner closes', async () => {
  const raw = await apiExchange('127.0.3.1', '{"command":"summary"}');
  assert.equal(raw.at(-1), 0);
  assert.equal(raw.indexOf(0), raw.length - 1);
  const reply = JSON.parse(raw.subarray(0, -1).toString());
  assert.equal(reply.STATUS[0].STATUS, 'S');
  assert.equal(reply.id, 1);
});

test('version and stats identify the firmware and the model', async () => {
  const cases = [
    { address: '127.0.3.1', program: 'BMMiner', type: 'Antminer S19j Pro' },
    { address: '127.0.3.2', program: 'BMMiner', type: 'Antminer S9j' },
    { address: '127.0.3.3', program: 'CGMiner', type: 'Antminer L3+' },
    { address: '127.0.3.4', program: 'BMMiner', type: 'Antminer S19 (88 TH)' },
  ];
  for (const { address, program, type } of cases) {
    const version = await apiCommand(address, 'version');
    assert.equal(typeof version.VERSION[0][program], 'string', `${address} version has ${program}`);
    assert.equal(version.VERSION[0].LUXminer, undefined);
    const stats = await apiCommand(address, 'stats');
    assert.equal(stats.STATS[0].Type, type);
  }
});

// The device block must be self-consistent: each chain with a rate has its chip string,
// chip count, temperatures and hardware errors; fans and uptime are numbers.
test('the stats device block carries every chain, fan and temperature member', async () => {
  const layouts = [
    { address: '127.0.3.1', chains: [1, 2, 3], emptySlots: [4], fans: 4, sensorStrings: true },
    { address: '127.0.3.2', chains: [6, 7, 8], emptySlots: [1, 5, 9, 16], fans: 2, sensorStrings: false },
    { address: '127.0.3.3', chains: [1, 2, 3, 4], emptySlots: [], fans: 2, sensorStrings: false },
  ];
  for (const { address, chains, emptySlots, fans, sensorStrings } of layouts) {
    const block = (await apiCommand(address, 'stats')).STATS[1];
    assert.equal(typeof block.Elapsed, 'number');
    for (const n of chains) {
      const rate = Number(block[`chain_rate${n}`]);
      assert.ok(rate > 0, `${address} chain ${n} rate`);
      const chips = block[`chain_acs${n}`].replace(/ /g, '');
      assert.match(chips, /^o+$/);
      assert.equal(chips.length, block[`chain_acn${n}`]);
      for (const member of ['temp', 'temp2_', 'freq', 'chain_hw', 'chain_vol', 'chain_consumption']) {
        assert.equal(typeof block[`${member}${n}`], 'number', `${address} ${member}${n}`);
      }
      if (sensorStrings) assert.match(block[`temp_chip${n}`], /^\d+-\d+-\d+-\d+$/);
    }
    for (const n of emptySlots) assert.equal(block[`chain_rate${n}`], '');
    const fanValues = Object.entries(block).filter(([k, v]) => /^fan\d+$/.test(k) && v > 0);
    assert.equal(fanValues.length, fans);
    assert.equal(block.fan_num, fans);
  }
});

test('a dead board stays listed without rate or chips; a lower hash factor leaves the ideal rate', async () => {
  await farm.patch('127.0.3.1', { deadBoards: [2], hashFactor: 0.5 });
  const block = (await apiCommand('127.0.3.1', 'stats')).STATS[1];
  await farm.patch('127.0.3.1', { deadBoards: [], hashFactor: 1 });
  assert.equal(block.chain_rate2, '0.00');
  assert.equal(block.chain_acn2, 0);
  assert.equal(block.chain_acs2, '');
  assert.ok(Number(block.chain_rate1) > 0 && Number(block.chain_rate3) > 0);
  assert.equal(Number(block.miner_count), 3);
  assert.equal(Number(block.total_rateideal), 104000);
  // Two boards at half their rate: about a third of the ideal.
  assert.ok(Number(block['GHS 5s']) < 104000 * 0.4);
  await assert.rejects(farm.patch('127.0.3.1', { deadBoards: [0] }), /deadBoards/);
});

test('commands outside the granted group, unknown commands and bad JSON get cgminer errors', async () => {
  const cases = [
    { payload: '{"command":"devdetails"}', code: 45, msg: "Access denied to 'devdetails' command" },
    { payload: '{"command":"ascset","parameter":"0,led,1-255"}', code: 45, msg: "Access denied to 'ascset' command" },
    { payload: '{"command":"frobnicate"}', code: 14, msg: 'Invalid command' },
    { payload: '{"command":42}', code: 23, msg: 'Invalid JSON' },
  ];
  for (const { payload, code, msg } of cases) {
    const raw = await apiExchange('127.0.3.1', payload);
    const reply = JSON.parse(raw.subarray(0, -1).toString());
    assert.deepEqual([reply.STATUS[0].STATUS, reply.STATUS[0].Code, reply.STATUS[0].Msg], ['E', code, msg]);
  }
});

test('a command split over several writes is answered once it is complete', async () => {
  const raw = await apiExchange('127.0.3.1', ['{"comm', 'and":"po', 'ols"}']);
  const reply = JSON.parse(raw.subarray(0, -1).toString());
  assert.equal(reply.POOLS.length, 3);
  assert.equal(reply.POOLS[0]['Stratum Active'], true);
});

test('joined commands answer each reply under its name, fixed replies as they are', async () => {
  const reply = await apiCommand('127.0.3.1', 'summary+pools');
  assert.equal(reply.summary[0].SUMMARY[0].Accepted > 0, true);
  assert.equal(reply.pools[0].POOLS.length, 3);

  const fixed = '{"STATUS":[{"STATUS":"S","Msg":"fixed"}],"VERSION":[{"BMMiner":"9.9"}],"id":1}\n';
  await farm.patch('127.0.3.2', { replies: { 'api:version': fixed } });
  try {
    const raw = await apiExchange('127.0.3.2', '{"command":"stats+version+pools"}');
    const text = raw.subarray(0, -1).toString();
    assert.ok(text.includes(`"version":[${fixed}]`), text);
    const joined = JSON.parse(text);
    assert.deepEqual(Object.keys(joined), ['stats', 'version', 'pools', 'id']);
    assert.equal(joined.stats[0].STATS[0].Type, 'Antminer S9j');
    assert.equal(joined.version[0].VERSION[0].BMMiner, '9.9');
  } finally {
    await farm.patch('127.0.3.2', { replies: null });
  }
});

test('a miner that takes no joined commands refuses them and still answers one at a time', async () => {
  await farm.patch('127.0.3.4', { joinedCommands: false });
  try {
    const refused = await apiCommand('127.0.3.4', 'stats+version+pools');
    assert.deepEqual([refused.STATUS[0].STATUS, refused.STATUS[0].Code, refused.STATUS[0].Msg], ['E', 14, 'Invalid command']);
    assert.equal(refused.stats, undefined);
    const single = await apiCommand('127.0.3.4', 'stats');
    assert.equal(single.STATS[0].Type, 'Antminer S19 (88 TH)');
  } finally {
    await farm.patch('127.0.3.4', { joinedCommands: true });
  }
  assert.equal((await apiCommand('127.0.3.4', 'version+pools')).pools[0].POOLS.length, 3);
});
