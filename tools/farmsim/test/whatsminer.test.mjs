import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import { startFarm } from '../index.js';
import { api3Token, md5CryptHash, open, seal, sha256 } from '../families/whatsminer/crypto.js';
import { apiExchange } from '../testing/clients.js';

// The Whatsminer family on 127.0.35.10-12: API 2 (4028) and API 3 (4433) with the firmware's
// rules: one request per connection, framing and heartbeats, tokens with their lifetime and
// per-address limit, sealed writes checked with the real key derivation, writes refused until
// switched on, the JSON quirks and the reply buffer.
const [API2, API3, FACTORY] = ['127.0.35.10', '127.0.35.11', '127.0.35.12'];
const PASSWORD = 'wm_pass1';

let farm;
before(async () => {
  farm = await startFarm({
    count: 0,
    family: 'whatsminer',
    miners: [
      { address: API2, model: 'WhatsMiner M30S++', password: PASSWORD, writesEnabled: true },
      { address: API3, model: 'WhatsMiner M60S', password: PASSWORD, writesEnabled: true },
      { address: FACTORY, model: 'WhatsMiner M30S++' },
    ],
  });
});
after(() => farm?.close());

const api2 = async (address, request) => (await apiExchange(address, JSON.stringify(request))).toString('utf8').replace(/\0$/, '');
const read2 = async (address, command, extra = {}) => JSON.parse(await api2(address, { command, ...extra }));

function frame(value) {
  const body = Buffer.from(typeof value === 'string' ? value : JSON.stringify(value));
  const length = Buffer.alloc(4);
  length.writeUInt32LE(body.length);
  return Buffer.concat([length, body]);
}

// A connection to 4433 that sends frames and reads framed answers in turn.
function api3Connection(address) {
  const socket = net.connect(4433, address);
  let pending = Buffer.alloc(0);
  let waiting = null;
  const closed = new Promise((resolve) => socket.on('close', resolve));
  socket.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    waiting?.();
  });
  socket.on('error', () => {});
  const bytes = async (count) => {
    while (pending.length < count) {
      const more = new Promise((resolve) => (waiting = resolve));
      if ((await Promise.race([more.then(() => 'data'), closed.then(() => 'closed')])) === 'closed' && pending.length < count) return null;
    }
    const taken = pending.subarray(0, count);
    pending = pending.subarray(count);
    return taken;
  };
  return {
    socket,
    closed,
    async ask(value) {
      socket.write(frame(value));
      const length = await bytes(4);
      if (length === null) return null;
      return JSON.parse((await bytes(length.readUInt32LE(0))).toString('utf8'));
    },
    bytes,
  };
}

async function sealedWrite(address, password, command, parameters = {}) {
  const { Msg } = await read2(address, 'get_token');
  const key = await md5CryptHash(password, Msg.salt);
  const sign = await md5CryptHash(`${key}${Msg.time}`, Msg.newsalt);
  const data = seal(sha256(key), JSON.stringify({ cmd: command, ...parameters, token: sign }));
  const reply = JSON.parse(await api2(address, { enc: 1, data }));
  return reply.enc ? JSON.parse(open(sha256(key), reply.enc)) : reply;
}

test('API 2 reads answer in the recorded envelopes, one request per connection', async () => {
  const version = await read2(API2, 'get_version');
  assert.deepEqual(version.Msg, { api_ver: '2.0.5', fw_ver: '20230803.11.REL', platform: 'H616' });
  const summary = await read2(API2, 'summary');
  assert.equal(summary.STATUS[0].Code, 11);
  assert.deepEqual(Object.keys(summary.SUMMARY[0]).slice(0, 2), ['Elapsed', 'MHS av']);
  const info = await read2(API2, 'get_miner_info', { info: 'ip,mac' });
  assert.deepEqual(info.Msg, { ip: API2, mac: farm.get(API2).mac });
  const details = await read2(API2, 'devdetails');
  assert.deepEqual(details.DEVDETAILS.map((d) => [d.Driver, d.Model]), Array(3).fill(['bitmicro', 'M30S++_VH30']));
  // An API 3 miner answers only its version here.
  assert.equal((await read2(API3, 'summary')).Msg, 'invalid cmd');
  assert.equal((await read2(API3, 'get_version')).Msg.fw_ver, '20251209.16.Rel2');
});

test('sealed writes: the real key derivation, the firmware\'s codes, writes off until switched on', async () => {
  const done = await sealedWrite(API2, PASSWORD, 'set_led', { color: 'red', period: 200, duration: 100, start: 0 });
  assert.equal(done.Code, 131);
  assert.deepEqual(farm.get(API2).led, [{ color: 'red', period: 200, duration: 100, start: 0 }]);
  // A wrong password seals with a key the miner cannot open.
  assert.equal((await sealedWrite(API2, 'wrong_pw', 'set_led', { param: 'auto' })).Code, 23);
  // A factory password, or writes not switched on: refused.
  assert.equal((await sealedWrite(FACTORY, 'admin', 'set_led', { param: 'auto' })).Msg, "can't access write cmd");
  // A sealed read works whatever the switch.
  assert.equal((await sealedWrite(FACTORY, 'admin', 'get_version')).Msg.fw_ver, '20230803.11.REL');
});

test('tokens: stale after their lifetime or when forgotten, at most so many per address', async () => {
  const { Msg } = await read2(API2, 'get_token');
  const key = await md5CryptHash(PASSWORD, Msg.salt);
  const sign = await md5CryptHash(`${key}${Msg.time}`, Msg.newsalt);
  const send = async () => JSON.parse(await api2(API2, { enc: 1, data: seal(sha256(key), JSON.stringify({ cmd: 'set_led', param: 'auto', token: sign })) }));
  assert.ok((await send()).enc, 'a live token is taken, again and again');
  assert.ok((await send()).enc);
  await farm.patch(API2, { expireTokens: true });
  assert.deepEqual([(await send()).Code, (await send()).Msg], [135, 'check token err']);

  await farm.patch(API2, { maxTokensPerAddress: 2 });
  await read2(API2, 'get_token');
  await read2(API2, 'get_token');
  assert.deepEqual((await read2(API2, 'get_token')).Code, 136);
  await farm.patch(API2, { maxTokensPerAddress: 32, expireTokens: true });
});

test('a reboot drops the connection without a reply and restarts the miner', async () => {
  const reboots = farm.get(API2).reboots;
  const { Msg } = await read2(API2, 'get_token');
  const key = await md5CryptHash(PASSWORD, Msg.salt);
  const sign = await md5CryptHash(`${key}${Msg.time}`, Msg.newsalt);
  const raw = await apiExchange(API2, JSON.stringify({ enc: 1, data: seal(sha256(key), JSON.stringify({ cmd: 'reboot', token: sign })) }));
  assert.equal(raw.length, 0);
  assert.equal(farm.get(API2).reboots, reboots + 1);
});

test('quirks and the reply buffer: the JSON the firmware really writes', async () => {
  await farm.patch(API2, { quirks: true, errorCodes: Array.from({ length: 50 }, (_, i) => ({ code: String(100 + i) })), replyLimitBytes: 400 });
  try {
    const summary = await api2(API2, { command: 'summary' });
    assert.match(summary, /"Elapsed":\d+ "MHS av"/); // a missing comma
    assert.match(summary, /,}/); // a trailing comma
    assert.match(summary, /:nan|:inf/);
    const codes = await api2(API2, { command: 'get_error_code' });
    assert.equal(Buffer.byteLength(codes), 400);
    assert.throws(() => JSON.parse(codes));
  } finally {
    await farm.patch(API2, { quirks: false, errorCodes: [], replyLimitBytes: null });
  }
});

test('API 3: framed requests on one connection, heartbeats, tokens per write, the log download', async () => {
  const connection = api3Connection(API3);
  connection.socket.write(Buffer.alloc(4)); // a heartbeat
  const info = await connection.ask({ cmd: 'get.device.info', param: 'salt' });
  assert.deepEqual(Object.keys(info.msg), ['salt']);
  const summary = await connection.ask({ cmd: 'get.miner.status', param: 'summary' });
  assert.equal(summary.desc, 'get.miner.status');
  assert.ok(summary.msg.summary['hash-average'] > 0);

  const ts = Math.floor(Date.now() / 1000);
  const { token } = api3Token('set.system.led', PASSWORD, info.msg.salt, ts);
  const write = { cmd: 'set.system.led', param: 'auto', ts, account: 'super', token };
  const done = await connection.ask(write);
  assert.deepEqual([done.code, done.msg, done.desc], [0, 'ok', 'set.system.led']);
  assert.equal((await connection.ask({ ...write, token: 'AAAAAAAA' })).msg, 'no permission');

  const pools = [{ pool: 'stratum+tcp://p.example:3333', worker: 'w.1', passwd: 'x' }];
  const sealed = api3Token('set.miner.pools', PASSWORD, info.msg.salt, ts);
  const param = seal(sealed.digest, JSON.stringify(pools));
  assert.equal((await connection.ask({ cmd: 'set.miner.pools', param, ts, account: 'super', token: sealed.token })).code, 0);
  assert.deepEqual(farm.get(API3).pools, [{ url: 'stratum+tcp://p.example:3333', user: 'w.1', pass: 'x' }]);

  const download = await connection.ask({ cmd: 'get.log.download' });
  const archive = await connection.bytes(Number(download.msg.logsize));
  assert.deepEqual([...archive.subarray(0, 2)], [0x1f, 0x8b]);
  connection.socket.destroy();
});

test('API 3 closes idle connections and takes at most maxClients at once', async () => {
  await farm.patch(API3, { idleCloseMs: 200, maxClients: 2 });
  try {
    const idle = api3Connection(API3);
    assert.equal(await Promise.race([idle.closed.then(() => 'closed'), sleep(2000).then(() => 'open')]), 'closed');
    const first = api3Connection(API3);
    const second = api3Connection(API3);
    assert.ok(await first.ask({ cmd: 'get.device.info', param: 'system' }));
    assert.ok(await second.ask({ cmd: 'get.device.info', param: 'system' }));
    const third = api3Connection(API3);
    assert.equal(await third.ask({ cmd: 'get.device.info', param: 'system' }), null);
    first.socket.destroy();
    second.socket.destroy();
  } finally {
    await farm.patch(API3, { idleCloseMs: 300000, maxClients: 10 });
  }
});
