// API 2 on TCP 4028: one request per connection. Reads answer in the cgminer envelope (summary,
// devs, pools, devdetails, version) or the BTMiner one (get_*, status); writes arrive sealed
// ({"enc":1,"data":...}) under the key of the admin password with a token from get_token, and
// are answered sealed. An API 3 miner answers only get_version and version here.
import { randomBytes } from 'node:crypto';
import { CLOSE, HANG } from '../../lib/reply-text.js';
import * as commands from './commands.js';
import { md5CryptHash, open, seal, sha256 } from './crypto.js';
import { quirkyJson } from './quirky-json.js';
import * as readings from './readings.js';
import { writesAllowed } from './state.js';

const SALT_LETTERS = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
// With quirks on, these members are written without the comma that should follow them.
const NO_COMMA_AFTER = new Set(['Elapsed', 'MHS av', 'hostname', 'fw_ver']);

const when = (now) => Math.floor(now / 1000);

function cgStatus(now, severity, code, msg) {
  return { STATUS: severity, When: when(now), Code: code, Msg: msg, Description: 'btminer' };
}

function cgReply(now, code, msg, section, entries) {
  return { STATUS: [cgStatus(now, 'S', code, msg)], [section]: entries, id: 1 };
}

export function btReply(now, msg, code = 131) {
  return { STATUS: 'S', When: when(now), Code: code, Msg: msg, Description: '' };
}

export function btRefusal(now, code, msg) {
  return { STATUS: 'E', When: when(now), Code: code, Msg: msg, Description: '' };
}

const CG_READS = {
  summary: (state, now) => {
    const summary = readings.summaryMembers(state, now);
    if (state.quirks) {
      // Numbers the firmware cannot compute come out as inf and nan.
      Object.assign(summary, { 'Hash Deviation%': Number.NaN, 'Power Rate': Number.POSITIVE_INFINITY });
    }
    return cgReply(now, 11, 'Summary', 'SUMMARY', [summary]);
  },
  devs: (state, now) => cgReply(now, 9, `${state.nominal.boards} ASC(s)`, 'DEVS', readings.devsEntries(state, now)),
  edevs: (state, now) => cgReply(now, 9, `${state.nominal.boards} ASC(s)`, 'DEVS', readings.devsEntries(state, now)),
  pools: (state, now) => cgReply(now, 7, `${state.pools.length} Pool(s)`, 'POOLS', readings.poolEntries(state, now)),
  devdetails: (state, now) => cgReply(now, 69, 'Device Details', 'DEVDETAILS', readings.devdetailsEntries(state)),
  version: (state, now) => cgReply(now, 22, 'CGMiner versions', 'VERSION', [{ CGMiner: '4.9.2', API: '3.7' }]),
};

const BT_READS = {
  get_version: (state) => ({ api_ver: state.apiVersion, fw_ver: state.firmware, platform: state.platform }),
  get_miner_info: (state, body) => {
    const info = readings.minerInfo(state);
    // Without "info" the firmware answers its short form.
    const asked = typeof body.info === 'string' ? body.info.split(',').map((m) => m.trim()) : ['hostname', 'ledstat', 'mac'];
    return Object.fromEntries(asked.filter((member) => member in info).map((member) => [member, info[member]]));
  },
  get_psu: (state) => readings.psuInfo(state),
  status: (state) => readings.statusInfo(state),
  get_error_code: (state) => ({ error_code: state.errorCodes.map((entry) => ({ [entry.code]: entry.time })) }),
};

// Plain text as the firmware writes it; a BTMiner answer longer than its buffer is cut there.
function render(state, reply, { buffered = false } = {}) {
  const text = state.quirks ? quirkyJson(reply, NO_COMMA_AFTER) : JSON.stringify(reply);
  if (buffered && state.replyLimitBytes !== null && Buffer.byteLength(text) > state.replyLimitBytes) {
    return Buffer.from(text).subarray(0, state.replyLimitBytes).toString('utf8');
  }
  return text;
}

function commandFault(state, command, now) {
  const fault = state.commandFaults[command];
  if (!fault) return null;
  if (fault === 'close') return CLOSE;
  if (fault === 'hang') return HANG;
  return btRefusal(now, fault.code ?? 132, fault.msg);
}

function newSalt() {
  return [...randomBytes(8)].map((byte) => SALT_LETTERS[byte % SALT_LETTERS.length]).join('');
}

function liveTokens(state, now) {
  state.tokens = state.tokens.filter((token) => now - token.issuedAt < state.tokenLifetimeMs);
  return state.tokens;
}

async function getToken(state, peer, now) {
  if (liveTokens(state, now).filter((token) => token.peer === peer).length >= state.maxTokensPerAddress) {
    return btRefusal(now, 136, 'token over max times');
  }
  const time = String(when(now));
  const newsalt = newSalt();
  const key = await md5CryptHash(state.password, state.salt);
  const sign = await md5CryptHash(`${key}${time}`, newsalt);
  state.tokens.push({ peer, sign, issuedAt: now });
  state.tokensIssued += 1;
  return btReply(now, { time, salt: state.salt, newsalt });
}

// The write commands, over the decrypted request.
const WRITES = {
  update_pools: (state, body) => {
    const pools = [1, 2, 3]
      .map((n) => ({ url: body[`pool${n}`], user: body[`worker${n}`], pass: body[`passwd${n}`] }))
      .filter((pool) => typeof pool.url === 'string' && pool.url !== '');
    return commands.setPools(state, pools);
  },
  restart_btminer: (state) => commands.restartMining(state),
  power_on: (state) => commands.setMining(state, true),
  power_off: (state) => commands.setMining(state, false),
  set_led: (state, body) =>
    commands.setLed(state, body.param === 'auto' ? 'auto' : [{ color: body.color, period: body.period, duration: body.duration, start: body.start }]),
  set_low_power: (state) => commands.setPowerMode(state, 'low'),
  set_normal_power: (state) => commands.setPowerMode(state, 'normal'),
  set_high_power: (state) => commands.setPowerMode(state, 'high'),
  set_power_pct: (state, body) => commands.setPowerPercent(state, body.percent),
  adjust_power_limit: (state, body) => commands.setPowerLimit(state, body.power_limit),
  update_pwd: (state, body) => commands.changePassword(state, body.old, body.new),
  net_config: (state, body) =>
    commands.setNetwork(state, body.param === 'dhcp' ? { dhcp: true } : { ip: body.ip, netmask: body.mask, gateway: body.gate, dns: body.dns, hostname: body.host }),
  reboot: (state) => commands.rebootNow(state),
};
// Writes after which the miner goes away: reboot at once, without a reply; a new power limit
// after its reply.
const DROPS_CONNECTION = new Set(['reboot']);
const REBOOTS_AFTER = new Set(['adjust_power_limit']);

async function sealed(state, body, { now, peer, entry }) {
  const key = await md5CryptHash(state.password, state.salt);
  const aesKey = sha256(key);
  let request;
  try {
    request = JSON.parse(open(aesKey, body.data) ?? '');
  } catch {
    return render(state, btRefusal(now, 23, 'invalid json message'));
  }
  const command = request.cmd ?? request.command;
  if (entry) Object.assign(entry, { command, encrypted: true });
  if (!liveTokens(state, now).some((token) => token.sign === request.token)) {
    return render(state, btRefusal(now, 135, 'check token err'));
  }
  const write = WRITES[command];
  if (write && !writesAllowed(state)) return render(state, btRefusal(now, 45, "can't access write cmd"));
  const fault = commandFault(state, command, now);
  if (fault) return fault === CLOSE || fault === HANG ? fault : render(state, fault);
  let reply;
  if (write) {
    const refused = write(state, request);
    if (refused) {
      reply = btRefusal(now, 132, refused);
    } else if (DROPS_CONNECTION.has(command)) {
      return CLOSE;
    } else {
      if (REBOOTS_AFTER.has(command)) commands.rebootNow(state);
      reply = btReply(now, 'OK');
    }
  } else if (BT_READS[command]) {
    reply = btReply(now, BT_READS[command](state, request));
  } else if (CG_READS[command]) {
    reply = CG_READS[command](state, now);
  } else {
    reply = btRefusal(now, 14, 'invalid cmd');
  }
  return JSON.stringify({ enc: seal(aesKey, JSON.stringify(reply)) });
}

export async function handleApi(state, request, context) {
  const { now, peer } = context;
  let body = null;
  try {
    body = JSON.parse(request.raw);
  } catch {
    // answered below
  }
  if (!body || typeof body !== 'object') return render(state, btRefusal(now, 23, 'invalid json message'));
  if (body.enc !== undefined) return sealed(state, body, context);
  const command = body.command;
  if (state.api === 3 && command !== 'get_version' && command !== 'version') {
    return render(state, btRefusal(now, 14, 'invalid cmd'));
  }
  const fault = commandFault(state, command, now);
  if (fault) return fault === CLOSE || fault === HANG ? fault : render(state, fault);
  if (command === 'get_token') return render(state, await getToken(state, peer, now));
  if (CG_READS[command]) return render(state, CG_READS[command](state, now));
  if (BT_READS[command]) return render(state, btReply(now, BT_READS[command](state, body)), { buffered: true });
  if (WRITES[command]) return render(state, btRefusal(now, 45, "can't access write cmd"));
  return render(state, { STATUS: [cgStatus(now, 'E', 14, 'Invalid command')], id: 1 });
}
