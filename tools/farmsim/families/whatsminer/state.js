// A Whatsminer's state: its model and firmware (which decide the API), what its configuration
// holds, the tokens it handed out, and the switches tests turn to make it misbehave.
import { hashText, randomSource } from '../../lib/seeded.js';
import { addEvent, applyPatch, checkPools, flag, text, wholeNumber } from '../../lib/state-values.js';
import { apiOfFirmware, modelFor } from './models.js';

const MAC_FORM = /^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$/;
const SALT_LETTERS = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
export const COMMAND_FAULTS = ['close', 'hang'];
export const POWER_MODES = ['low', 'normal', 'high'];

// The factory password of each API's account; writes stay refused while it is unchanged.
export function factoryPassword(state) {
  return state.api === 3 ? 'super' : 'admin';
}

export function writesAllowed(state) {
  return state.writesEnabled && state.password !== factoryPassword(state);
}

function macFor(address) {
  const octets = address.split('.').map(Number);
  return ['C4', '08', ...octets.map((o) => o.toString(16).padStart(2, '0').toUpperCase())].join(':');
}

function saltFor(random) {
  let salt = '';
  for (let i = 0; i < 8; i++) salt += SALT_LETTERS[Math.floor(random() * SALT_LETTERS.length)];
  return salt;
}

function defaultPools(id) {
  const worker = `wmfarm.w${String(id).padStart(4, '0')}`;
  return [
    { url: 'stratum+tcp://btc.pool.example:3333', user: worker, pass: 'x' },
    { url: 'stratum+tcp://backup.pool.example:443', user: worker, pass: 'x' },
    { url: 'stratum+tcp://btc.pool.example:25', user: worker, pass: 'x' },
  ];
}

// DHCP hands the miner its loopback address; the gateway and DNS are the subnet's .1.
export function dhcpNetwork(address) {
  const gateway = `${address.split('.').slice(0, 3).join('.')}.1`;
  return { proto: 'dhcp', ip: address, netmask: '255.255.255.0', gateway, dns: gateway };
}

function applyModel(state, name) {
  const model = modelFor(name);
  Object.assign(state, {
    model: model.name,
    type: model.type,
    firmware: model.firmware,
    apiVersion: model.apiVersion,
    platform: model.platform,
    nominal: model,
    powerLimit: model.powerLimit,
    ...apiOfFirmware(model.firmware),
  });
}

export function createState({ id, address, spec = {} }) {
  const random = randomSource(hashText(`whatsminer:${address}`));
  const now = Date.now();
  const state = {
    family: 'whatsminer',
    mac: macFor(address),
    serial: `BTM3CS40HD2408${String(id).padStart(4, '0')}`,
    hostname: 'WhatsMiner',
    network: dhcpNetwork(address),
    password: null,
    writesEnabled: false,
    // API 2: the salt of the stored password and the tokens handed out; API 3: the salt of its
    // token rule.
    salt: saltFor(random),
    api3Salt: saltFor(random),
    tokens: [],
    tokenLifetimeMs: 30 * 60 * 1000,
    maxTokensPerAddress: 32,
    tokensIssued: 0,
    mining: true,
    led: 'auto',
    pools: defaultPools(id),
    powerMode: 'normal',
    powerPercent: 100,
    hashFactor: 1,
    uptime: { seconds: 3600 + Math.floor(random() * 86400), since: now, frozen: false },
    elapsed: { seconds: 3000, since: now },
    errorCodes: [],
    quirks: false,
    replyLimitBytes: null,
    commandFaults: {},
    log: null,
    idleCloseMs: 300000,
    maxClients: 10,
    rebootDowntimeMs: 0,
    downUntil: 0,
    reboots: 0,
    miningRestarts: 0,
    logDownloads: 0,
    events: [],
  };
  applyModel(state, spec.model ?? 'WhatsMiner M30S++');
  state.password = factoryPassword(state);
  const { model, ...rest } = spec;
  patchState(state, rest);
  return state;
}

export { addEvent };

// Seconds since boot and since the mining program started, standing still while frozen.
export function uptimeSeconds(state, now) {
  const { seconds, since, frozen } = state.uptime;
  return frozen ? seconds : seconds + Math.max(0, Math.floor((now - since) / 1000));
}

export function elapsedSeconds(state, now) {
  const { seconds, since } = state.elapsed;
  return state.uptime.frozen ? seconds : seconds + Math.max(0, Math.floor((now - since) / 1000));
}

export function restartMiningProgram(state, now) {
  state.elapsed = { seconds: 0, since: now };
  state.miningRestarts += 1;
}

export function reboot(state, now) {
  state.uptime = { seconds: 0, since: now, frozen: state.uptime.frozen };
  state.elapsed = { seconds: 0, since: now };
  state.tokens = [];
  state.led = 'auto';
  state.mining = true;
  state.reboots += 1;
  state.downUntil = now + state.rebootDowntimeMs;
  addEvent(state, 'system: rebooted');
}

function checkErrorCodes(value) {
  if (!Array.isArray(value)) throw new Error('errorCodes must be a list of {code, time, reason}');
  return value.map((entry, i) => {
    if (!entry || typeof entry !== 'object') throw new Error(`errorCodes[${i}] must be an object`);
    return { code: text(String(entry.code ?? ''), 'code'), time: text(entry.time ?? '2024-06-15 10:30:00', 'time'), reason: text(entry.reason ?? '', 'reason') };
  });
}

function checkCommandFaults(value) {
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw new Error('commandFaults must be an object');
  for (const [command, fault] of Object.entries(value)) {
    const refusal = fault && typeof fault === 'object' && typeof fault.msg === 'string';
    if (fault !== null && !COMMAND_FAULTS.includes(fault) && !refusal) {
      throw new Error(`commandFaults.${command} must be close, hang, {code, msg} or null`);
    }
  }
  return value;
}

function positive(value, name) {
  if (!Number.isInteger(value) || value <= 0) throw new Error(`${name} must be a whole number > 0`);
  return value;
}

const PATCHERS = {
  // A model change brings its firmware, and so its API; `password` in the same patch still wins.
  model: (value) => {
    modelFor(text(value, 'model'));
    return (state) => applyModel(state, value);
  },
  firmware: (value) => {
    const api = apiOfFirmware(text(value, 'firmware'));
    return (state) => Object.assign(state, { firmware: value }, api);
  },
  apiVersion: (value) => (state) => (state.apiVersion = text(value, 'apiVersion')),
  mac: (value) => {
    if (typeof value !== 'string' || !MAC_FORM.test(value)) throw new Error('mac must look like AA:BB:CC:DD:EE:FF');
    return (state) => (state.mac = value);
  },
  hostname: (value) => (state) => (state.hostname = text(value, 'hostname')),
  network: (value) => {
    if (!value || typeof value !== 'object') throw new Error('network must be {proto, ip, netmask, gateway, dns}');
    return (state) => Object.assign(state.network, value);
  },
  password: (value) => (state) => (state.password = text(value, 'password')),
  writesEnabled: (value) => {
    flag(value, 'writesEnabled');
    return (state) => (state.writesEnabled = value);
  },
  mining: (value) => {
    flag(value, 'mining');
    return (state) => (state.mining = value);
  },
  led: (value) => {
    if (value !== 'auto' && !Array.isArray(value)) throw new Error('led must be "auto" or a list of {color, period, duration, start}');
    return (state) => (state.led = value);
  },
  pools: (value) => {
    const pools = checkPools(value);
    return (state) => (state.pools = pools);
  },
  powerMode: (value) => {
    if (!POWER_MODES.includes(value)) throw new Error(`powerMode must be one of ${POWER_MODES.join(', ')}`);
    return (state) => (state.powerMode = value);
  },
  powerLimit: (value) => {
    positive(value, 'powerLimit');
    return (state) => (state.powerLimit = value);
  },
  hashFactor: (value) => {
    if (typeof value !== 'number' || value < 0) throw new Error('hashFactor must be a number >= 0');
    return (state) => (state.hashFactor = value);
  },
  errorCodes: (value) => {
    const codes = checkErrorCodes(value);
    return (state) => (state.errorCodes = codes);
  },
  uptimeSeconds: (value) => {
    if (typeof value !== 'number' || value < 0) throw new Error('uptimeSeconds must be a number >= 0');
    return (state) => (state.uptime = { seconds: Math.floor(value), since: Date.now(), frozen: state.uptime.frozen });
  },
  elapsedSeconds: (value) => {
    wholeNumber(value, 'elapsedSeconds');
    return (state) => (state.elapsed = { seconds: value, since: Date.now() });
  },
  // true: the clocks stand still, so replies come out the same on every read.
  uptimeFrozen: (value) => {
    flag(value, 'uptimeFrozen');
    return (state) => {
      const now = Date.now();
      state.uptime = { seconds: uptimeSeconds(state, now), since: now, frozen: value };
      state.elapsed = { seconds: elapsedSeconds(state, now), since: now };
    };
  },
  quirks: (value) => {
    flag(value, 'quirks');
    return (state) => (state.quirks = value);
  },
  replyLimitBytes: (value) => {
    if (value !== null) positive(value, 'replyLimitBytes');
    return (state) => (state.replyLimitBytes = value);
  },
  commandFaults: (value) => {
    const faults = checkCommandFaults(value);
    return (state) => {
      for (const [command, fault] of Object.entries(faults)) {
        if (fault === null) delete state.commandFaults[command];
        else state.commandFaults[command] = fault;
      }
    };
  },
  log: (value) => {
    if (value !== null && typeof value !== 'string') throw new Error('log must be a text or null');
    return (state) => (state.log = value);
  },
  tokenLifetimeMs: (value) => (state) => (state.tokenLifetimeMs = positive(value, 'tokenLifetimeMs')),
  maxTokensPerAddress: (value) => (state) => (state.maxTokensPerAddress = positive(value, 'maxTokensPerAddress')),
  // true: every token handed out so far is forgotten, as after their 30 minutes.
  expireTokens: (value) => {
    flag(value, 'expireTokens');
    return (state) => {
      if (value) state.tokens = [];
    };
  },
  idleCloseMs: (value) => (state) => (state.idleCloseMs = positive(value, 'idleCloseMs')),
  maxClients: (value) => (state) => (state.maxClients = positive(value, 'maxClients')),
  rebootDowntimeMs: (value) => {
    wholeNumber(value, 'rebootDowntimeMs');
    return (state) => (state.rebootDowntimeMs = value);
  },
};

export function patchState(state, changes) {
  // The model goes first: its firmware and power limit are what later members change.
  const { model, ...rest } = changes;
  applyPatch(PATCHERS, 'whatsminer', state, model !== undefined ? { model, ...rest } : rest);
}
