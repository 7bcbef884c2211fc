// API 3 on TCP 4433 (length-prefixed JSON, framed-server.js): get.* reads for everyone; set.*
// writes carry ts, account and a token made from the command, the password, the miner's salt and
// ts, and the pool and password parameters travel encrypted under that token's digest.
import { CLOSE, HANG } from '../../lib/reply-text.js';
import * as commands from './commands.js';
import { api3Token, open } from './crypto.js';
import { logArchive } from './log-archive.js';
import * as readings from './readings.js';
import { writesAllowed } from './state.js';

const when = (now) => Math.floor(now / 1000);
const answer = (now, cmd, msg, code = 0) => ({ code, when: when(now), msg, desc: cmd });

const READS = {
  'get.device.info': (state, param) => {
    const sections = readings.deviceInfoSections(state);
    if (param === undefined || param === null || param === '') return sections;
    return param in sections ? { [param]: sections[param] } : null;
  },
  'get.miner.status': (state, param, now) => {
    const sections = readings.statusSections(state, now);
    const wanted = String(param ?? '').split('+').filter((name) => name in sections);
    return wanted.length ? Object.fromEntries(wanted.map((name) => [name, sections[name]])) : null;
  },
  'get.miner.setting': (state) => ({
    'power-limit': state.powerLimit,
    'power-mode': state.powerMode,
    'fast-boot': 'disable',
    'power-percent': state.powerPercent,
  }),
};

const SEALED = new Set(['set.miner.pools', 'set.user.change_passwd']);

const WRITES = {
  'set.system.reboot': (state) => commands.rebootNow(state),
  'set.miner.service': (state, param) => {
    if (param === 'start') return commands.setMining(state, true);
    if (param === 'stop') return commands.setMining(state, false);
    if (param === 'restart') return commands.restartMining(state);
    return 'invalid param';
  },
  'set.system.led': (state, param) => commands.setLed(state, param),
  'set.miner.pools': (state, param) =>
    Array.isArray(param) ? commands.setPools(state, param.map((p) => ({ url: p.pool, user: p.worker, pass: p.passwd }))) : 'invalid param',
  'set.miner.power_mode': (state, param) => commands.setPowerMode(state, param),
  'set.miner.power_limit': (state, param) => commands.setPowerLimit(state, param),
  'set.miner.power_percent': (state, param) => commands.setPowerPercent(state, param?.percent),
  'set.system.net_config': (state, param) =>
    commands.setNetwork(state, param === 'dhcp' ? { dhcp: true } : { ip: param?.ip, netmask: param?.netmask, gateway: param?.gateway, dns: param?.dns }),
  'set.user.change_passwd': (state, param) =>
    param?.account === 'super' ? commands.changePassword(state, param.old, param.new) : 'invalid account',
  'set.miner.report': (state, param) => (Number.isInteger(param?.gap) && param.gap >= 0 ? null : 'invalid param'),
};
// After these the miner goes away: the connection drops without a reply.
const DROPS_CONNECTION = new Set(['set.system.reboot']);
const REBOOTS_AFTER = new Set(['set.miner.power_limit', 'set.system.net_config']);

function commandFault(state, cmd, now) {
  const fault = state.commandFaults[cmd];
  if (!fault) return null;
  if (fault === 'close') return CLOSE;
  if (fault === 'hang') return HANG;
  return answer(now, cmd, fault.msg, fault.code ?? -1);
}

// The token of a write, checked; null when the miner takes it.
function refusedToken(state, request) {
  if (request.account !== 'super' || typeof request.token !== 'string' || request.ts === undefined) return 'no permission';
  const expected = api3Token(request.cmd, state.password, state.api3Salt, request.ts);
  return expected.token === request.token ? null : 'no permission';
}

function write(state, request, now) {
  const { cmd } = request;
  if (refusedToken(state, request) || !writesAllowed(state)) return answer(now, cmd, 'no permission', -4);
  let { param } = request;
  if (SEALED.has(cmd)) {
    const { digest } = api3Token(cmd, state.password, state.api3Salt, request.ts);
    try {
      param = JSON.parse(open(digest, param) ?? '');
    } catch {
      return answer(now, cmd, 'invalid json item', -3);
    }
  }
  const refused = WRITES[cmd](state, param);
  if (refused) return answer(now, cmd, refused, -1);
  if (DROPS_CONNECTION.has(cmd)) return CLOSE;
  if (REBOOTS_AFTER.has(cmd)) commands.rebootNow(state);
  return answer(now, cmd, 'ok');
}

// A request's answer: a value to frame, CLOSE, HANG, or {answer, archive} for the log download
// (the framed answer, then the archive's raw bytes).
export function handleApi3(state, text, { now, entry }) {
  let request;
  try {
    request = JSON.parse(text);
  } catch {
    return answer(now, '', 'invalid json item', -3);
  }
  const cmd = typeof request?.cmd === 'string' ? request.cmd : '';
  Object.assign(entry, { command: cmd, parameter: SEALED.has(cmd) ? '(sealed)' : request?.param });
  const fault = commandFault(state, cmd, now);
  if (fault) return fault;
  if (cmd === 'get.log.download') {
    state.logDownloads += 1;
    const files = [
      { name: `${state.address}.logs/miner.log`, text: `miner: ${state.model} hashing on ${state.nominal.boards} boards\n` },
      { name: `${state.address}.logs/system.log`, text: readings.systemLogText(state, now) },
    ];
    const archive = logArchive(files);
    return { answer: answer(now, cmd, { logsize: String(archive.length) }), archive };
  }
  if (READS[cmd]) {
    const msg = READS[cmd](state, request.param, now);
    return msg === null ? answer(now, cmd, 'invalid param', -1) : answer(now, cmd, msg);
  }
  if (WRITES[cmd]) return write(state, request, now);
  return answer(now, cmd, 'invalid command', -2);
}
