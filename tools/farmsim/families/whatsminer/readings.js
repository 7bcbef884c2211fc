// What a Whatsminer reports, from its state: the members of API 2's replies (in the recorded
// shapes of ../shared/fixtures/whatsminer) and the sections of API 3's.
import { elapsedSeconds, uptimeSeconds } from './state.js';

const MODE_FACTOR = { low: 0.85, normal: 1, high: 1.1 };
const ENV_TEMP = 28.5;

const round = (value, places) => Number(value.toFixed(places));
const capitalised = (word) => word.charAt(0).toUpperCase() + word.slice(1);

// Per board: its rate in GH/s, temperatures and frequency.
export function boards(state) {
  const n = state.nominal;
  const factor = state.mining ? state.hashFactor * MODE_FACTOR[state.powerMode] * (state.powerPercent / 100) : 0;
  return Array.from({ length: n.boards }, (_, i) => {
    const chipMax = n.chipTempsMax[i];
    return {
      index: i,
      rateGh: round(n.boardRateGh * factor * (1 - i * 0.004), 2),
      factoryGh: n.boardRateGh,
      temperature: n.boardTemps[i],
      chipMax,
      chipAvg: round(chipMax - 7.5, 2),
      chipMin: round(chipMax - 17, 2),
      frequency: state.mining ? n.frequency : 0,
      chips: n.chips,
      pcb: `${n.pcb}K3${String(1000 + i).slice(1)}${state.serial.slice(-4)}`,
    };
  });
}

function power(state) {
  if (!state.mining) return 18;
  const watts = state.nominal.power * MODE_FACTOR[state.powerMode] * (state.powerPercent / 100);
  return Math.min(Math.round(watts), state.powerLimit);
}

function acceptedShares(state, now) {
  return state.mining ? Math.floor(elapsedSeconds(state, now) / 5) : 0;
}

function hostOf(url) {
  return url.replace(/^[a-z+]+:\/\//, '').replace(/:\d+$/, '');
}

// ---- API 2 -------------------------------------------------------------------------------------

export function summaryMembers(state, now) {
  const all = boards(state);
  const mhs = round(all.reduce((total, board) => total + board.rateGh, 0) * 1000, 2);
  const chips = all.map((board) => board.chipMax);
  const members = {
    Elapsed: elapsedSeconds(state, now),
    'MHS av': mhs,
    'MHS 5s': mhs,
    'HS RT': mhs,
    'Factory GHS': round(state.nominal.boardRateGh * all.length, 0),
    Accepted: acceptedShares(state, now),
    Rejected: 0,
    'Chip Temp Avg': round(all.reduce((t, b) => t + b.chipAvg, 0) / all.length, 2),
    'Chip Temp Max': Math.max(...chips),
    'Chip Temp Min': Math.min(...all.map((b) => b.chipMin)),
    'Env Temp': ENV_TEMP,
    'Fan Speed In': state.mining ? state.nominal.fans[0] : 0,
    'Fan Speed Out': state.mining ? state.nominal.fans[1] : 0,
    Power: power(state),
    'Power Limit': state.powerLimit,
    'Power Mode': capitalised(state.powerMode),
    'Power Fanspeed': state.nominal.psu.fan,
    'Target Freq': state.nominal.frequency,
    'Firmware Version': `'${state.firmware}'`,
    MAC: state.mac,
    Uptime: uptimeSeconds(state, now),
  };
  if (state.legacy) {
    members['Error Code Count'] = state.errorCodes.length;
    state.errorCodes.forEach((entry, i) => (members[`Error Code ${i}`] = Number(entry.code)));
  }
  return members;
}

export function devsEntries(state, now) {
  return boards(state).map((board) => ({
    ASC: board.index,
    Slot: board.index,
    Name: 'SM',
    ID: board.index,
    Enabled: 'Y',
    Status: 'Alive',
    'MHS av': round(board.rateGh * 1000, 2),
    'MHS 5s': round(board.rateGh * 1000, 2),
    'Factory GHS': board.factoryGh,
    Temperature: board.temperature,
    'Chip Temp Avg': board.chipAvg,
    'Chip Temp Max': board.chipMax,
    'Chip Temp Min': board.chipMin,
    'Effective Chips': board.chips,
    'PCB SN': board.pcb,
    'Chip Frequency': board.frequency,
    Frequency: board.frequency,
    'Hardware Errors': state.mining ? 3 * (board.index + 1) : 0,
    'Device Elapsed': elapsedSeconds(state, now),
  }));
}

export function poolEntries(state, now) {
  return state.pools.map((pool, i) => ({
    POOL: i + 1,
    URL: pool.url,
    'Stratum URL': hostOf(pool.url),
    User: pool.user,
    Status: 'Alive',
    'Stratum Active': i === 0 && state.mining,
    Priority: i,
    Quota: 1,
    Accepted: i === 0 ? acceptedShares(state, now) : 0,
    Rejected: 0,
    'Difficulty Accepted': i === 0 ? acceptedShares(state, now) * 65536 : 0,
    'Difficulty Rejected': 0,
    'Stratum Difficulty': i === 0 ? 65536 : 0,
    'Last Share Difficulty': i === 0 ? 65536 : 0,
  }));
}

export function devdetailsEntries(state) {
  return boards(state).map((board) => ({
    DEVDETAILS: board.index,
    Name: 'SM',
    ID: board.index,
    Driver: 'bitmicro',
    Kernel: '',
    Model: state.type,
  }));
}

export function minerInfo(state) {
  return {
    ip: state.network.ip,
    proto: state.network.proto,
    netmask: state.network.netmask,
    gateway: state.network.gateway,
    dns: state.network.dns,
    hostname: state.hostname,
    mac: state.mac,
    ledstat: state.led === 'auto' ? 'auto' : 'manual',
  };
}

export function psuInfo(state) {
  const { psu } = state.nominal;
  const info = { hw_version: '', model: psu.model, name: psu.model.split('-')[0], sw_version: psu.version };
  // Legacy power supplies do not report their fan.
  return state.legacy ? info : { fan_speed: String(psu.fan), ...info };
}

export function statusInfo(state) {
  if (state.legacy) return { 'Firmware Version': `'${state.firmware}'`, btmineroff: String(!state.mining) };
  return {
    FirmwareVersion: state.firmware,
    hash_percent: String(state.powerPercent === 100 ? 0 : state.powerPercent),
    mineroff: String(!state.mining),
    mineroff_reason: state.mining ? '' : 'stopped by the API',
    mineroff_time: '',
    power_limit_set: String(state.powerLimit),
    power_mode: state.powerMode,
  };
}

// ---- API 3 -------------------------------------------------------------------------------------

const th = (gh) => round(gh / 1000, 3);

export function deviceInfoSections(state) {
  const all = boards(state);
  const { psu } = state.nominal;
  const miner = {
    type: state.type,
    working: String(state.mining),
    'miner-sn': state.serial,
    'board-num': String(all.length),
    'hash-board': state.type.split('_V')[1] ?? '',
    'detect-hash-rate': all.map((board) => Math.round(board.factoryGh)).join(':'),
    'fast-boot': 'disable',
    'hash-percent': String(state.powerPercent === 100 ? 0 : state.powerPercent),
    'pool-strategy': 'FAILOVER',
  };
  all.forEach((board) => {
    miner[`pcbsn${board.index}`] = board.pcb;
    miner[`chipdata${board.index}`] = 'K8EC374-2426 BINVE6-197806A';
  });
  const sections = {
    miner,
    network: { ...state.network, mac: state.mac, hostname: state.hostname },
    power: {
      fanspeed: psu.fan,
      hwversion: 'RT0159',
      mode: String(['low', 'normal', 'high'].indexOf(state.powerMode)),
      model: psu.model,
      sn: `1436B24296${state.serial.slice(-5)}`,
      swversion: psu.version,
      type: psu.model,
      vendor: '1',
    },
    salt: state.api3Salt,
    system: {
      api: state.apiVersion,
      apiswitch: state.writesEnabled ? '1' : '0',
      'control-board-version': 'CB6V10',
      fwversion: state.firmware,
      ledstatus: state.led === 'auto' ? 'auto' : 'manual',
      platform: state.platform,
    },
  };
  if (state.errorCodes.length) {
    sections['error-code'] = state.errorCodes.map((entry) => ({ [entry.code]: entry.time, reason: entry.reason }));
  }
  return sections;
}

export function statusSections(state, now) {
  const all = boards(state);
  const total = all.reduce((sum, board) => sum + board.rateGh, 0);
  return {
    summary: {
      elapsed: elapsedSeconds(state, now),
      'bootup-time': uptimeSeconds(state, now),
      'freq-avg': state.mining ? state.nominal.frequency : 0,
      'factory-hash': th(state.nominal.boardRateGh * all.length),
      'hash-average': th(total),
      'hash-realtime': th(total),
      'hash-1min': th(total),
      'hash-15min': th(total),
      'power-realtime': power(state),
      'power-5min': power(state),
      'power-limit': state.powerLimit,
      'power-rate': total > 0 ? round(power(state) / (total / 1000), 1) : 0,
      'chip-temp-avg': round(all.reduce((t, b) => t + b.chipAvg, 0) / all.length, 2),
      'chip-temp-max': Math.max(...all.map((b) => b.chipMax)),
      'chip-temp-min': Math.min(...all.map((b) => b.chipMin)),
      'board-temperature': all.map((board) => board.temperature),
      'environment-temperature': ENV_TEMP,
      'fan-speed-in': state.mining ? state.nominal.fans[0] : 0,
      'fan-speed-out': state.mining ? state.nominal.fans[1] : 0,
      'up-freq-finish': 1,
    },
    edevs: all.map((board) => ({
      id: board.index,
      status: 'alive',
      'hash-realtime': th(board.rateGh),
      'hash-average': th(board.rateGh),
      'factory-hash': th(board.factoryGh),
      'effective-chips': board.chips,
      freq: board.frequency,
      'chip-temp-avg': board.chipAvg,
      'chip-temp-max': board.chipMax,
      'chip-temp-min': board.chipMin,
    })),
    pools: state.pools.map((pool, i) => ({
      id: i,
      url: pool.url,
      account: pool.user,
      status: 'alive',
      'stratum-active': i === 0 && state.mining,
      'pool-priority': i,
    })),
  };
}

// The miner's system log: the `log` text a test set, or lines of what happened to it.
export function systemLogText(state, now) {
  if (state.log !== null) return state.log;
  const boot = new Date(now - uptimeSeconds(state, now) * 1000).toISOString();
  const lines = [`${boot} system: booted ${state.model} firmware ${state.firmware}`];
  for (const event of state.events) lines.push(`${new Date(event.time).toISOString()} ${event.text}`);
  return `${lines.join('\n')}\n`;
}
