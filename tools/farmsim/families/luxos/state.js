// A LuxOS miner's state: what its configuration, pool table, profiles and login hold.
import { hashText, randomSource } from '../../lib/seeded.js';
import { applyPatch, flag, text, wholeNumber } from '../../lib/state-values.js';
import { fromSet } from './recordings.js';

const MAC_FORM = /^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$/;
const SERIAL_LETTERS = 'ABCDEFGHJKLMNPQRSTUVWXYZ0123456789';
const LED_STATES = ['on', 'off', 'blink', 'auto'];
export const COMMAND_FAULTS = ['error', 'fatal', 'close', 'hang'];

// LuxOS writes the MAC in lower case; the address octets keep it unique on the farm.
function macFor(address) {
  const octets = address.split('.').map(Number);
  return ['62', 'f7', ...octets.map((o) => o.toString(16).padStart(2, '0'))].join(':');
}

function serialFor(random) {
  let serial = 'JYZZ';
  for (let i = 0; i < 13; i++) serial += SERIAL_LETTERS[Math.floor(random() * SERIAL_LETTERS.length)];
  return serial;
}

function recordedPools() {
  return fromSet('pools').POOLS.map((pool) => ({ url: pool.URL, user: pool.User, pass: 'x' }));
}

export function createState({ id, address, spec = {} }) {
  const random = randomSource(hashText(`luxos:${address}`));
  const config = fromSet('config').CONFIG[0];
  const stats = fromSet('stats').STATS[1];
  const state = {
    family: 'luxos',
    model: config.Model,
    mac: macFor(address),
    serial: serialFor(random),
    hostname: `luxos-${String(id).padStart(4, '0')}`,
    // Static settings as netset left them; with dhcp the miner keeps the address it listens on.
    network: { dhcp: true, ip: '', netmask: '255.255.255.0', gateway: '', dns: '' },
    pools: recordedPools(),
    profiles: fromSet('profiles').PROFILES,
    activeProfile: config.Profile,
    curtailed: false,
    led: { red: config.RedLed, green: config.GreenLed },
    immersion: config.ImmersionMode,
    uptime: { seconds: stats.Elapsed, since: Date.now(), frozen: false },
    session: null, // { id, lastUsed }
    sessionTimeoutMs: 5 * 60 * 1000,
    commandFaults: {},
    log: null, // text of current/luxminer.log; null: the firmware's own lines
    rebootDowntimeMs: 0,
    downUntil: 0,
    reboots: 0,
    miningRestarts: 0,
  };
  patchState(state, spec);
  return state;
}

export function elapsedSeconds(state, now) {
  const { seconds, since, frozen } = state.uptime;
  return frozen ? seconds : seconds + Math.max(0, Math.floor((now - since) / 1000));
}

export function restartUptime(state, now) {
  state.uptime = { seconds: 0, since: now, frozen: state.uptime.frozen };
}

function checkPools(pools) {
  if (!Array.isArray(pools)) throw new Error('pools must be a list');
  return pools.map((pool, i) => {
    if (!pool || typeof pool !== 'object') throw new Error(`pool ${i} must be an object`);
    return { url: text(pool.url ?? '', 'pool url'), user: text(pool.user ?? '', 'pool user'), pass: text(pool.pass ?? '', 'pool pass') };
  });
}

function checkCommandFaults(value) {
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw new Error('commandFaults must be an object');
  for (const [command, fault] of Object.entries(value)) {
    const known = COMMAND_FAULTS.includes(fault) || (fault && typeof fault === 'object' && typeof fault.msg === 'string');
    if (fault !== null && !known) throw new Error(`commandFaults.${command} must be one of ${COMMAND_FAULTS.join(', ')}, {status, msg} or null`);
  }
  return value;
}

const PATCHERS = {
  model: (value) => (state) => (state.model = text(value, 'model')),
  mac: (value) => {
    if (typeof value !== 'string' || !MAC_FORM.test(value)) throw new Error('mac must look like aa:bb:cc:dd:ee:ff');
    return (state) => (state.mac = value);
  },
  serial: (value) => (state) => (state.serial = text(value, 'serial')),
  hostname: (value) => (state) => (state.hostname = text(value, 'hostname')),
  network: (value) => {
    if (!value || typeof value !== 'object') throw new Error('network must be an object');
    return (state) => Object.assign(state.network, value);
  },
  pools: (value) => {
    const pools = checkPools(value);
    return (state) => (state.pools = pools);
  },
  profiles: (value) => {
    if (!Array.isArray(value)) throw new Error('profiles must be a list');
    return (state) => (state.profiles = structuredClone(value));
  },
  activeProfile: (value) => (state) => (state.activeProfile = text(value, 'activeProfile')),
  curtailed: (value) => {
    flag(value, 'curtailed');
    return (state) => (state.curtailed = value);
  },
  led: (value) => {
    if (!value || typeof value !== 'object' || Object.values(value).some((v) => !LED_STATES.includes(v))) {
      throw new Error(`led must map red/green to one of ${LED_STATES.join(', ')}`);
    }
    return (state) => Object.assign(state.led, value);
  },
  immersion: (value) => {
    flag(value, 'immersion');
    return (state) => (state.immersion = value);
  },
  uptimeSeconds: (value) => {
    if (typeof value !== 'number' || value < 0) throw new Error('uptimeSeconds must be a number >= 0');
    return (state) => (state.uptime = { seconds: Math.floor(value), since: Date.now(), frozen: state.uptime.frozen });
  },
  // true: the uptime stays where it is, so replies come out the same on every read.
  uptimeFrozen: (value) => {
    flag(value, 'uptimeFrozen');
    return (state) => {
      const now = Date.now();
      state.uptime = { seconds: elapsedSeconds(state, now), since: now, frozen: value };
    };
  },
  // null ends the login; {id} opens one as another program would.
  session: (value) => {
    if (value !== null && (typeof value !== 'object' || typeof value.id !== 'string' || value.id === '')) {
      throw new Error('session must be null or {"id": "..."}');
    }
    return (state) => (state.session = value && { id: value.id, lastUsed: Date.now() });
  },
  sessionTimeoutMs: (value) => {
    if (!Number.isInteger(value) || value <= 0) throw new Error('sessionTimeoutMs must be a whole number > 0');
    return (state) => (state.sessionTimeoutMs = value);
  },
  // {"ledset": "error"}: that command answers STATUS E ("fatal": F), closes without a reply
  // ("close") or never answers ("hang"); {status, msg} sets the refusal; null clears one.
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
  rebootDowntimeMs: (value) => {
    wholeNumber(value, 'rebootDowntimeMs');
    return (state) => (state.rebootDowntimeMs = value);
  },
};

export function patchState(state, changes) {
  applyPatch(PATCHERS, 'luxos', state, changes);
}
