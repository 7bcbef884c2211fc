// A VNish miner's state: its saved settings, what the running mining program uses, its
// session tokens, and the switches tests turn to make it misbehave.
import { isLoopback } from '../../lib/addresses.js';
import { between, hashText, randomSource } from '../../lib/seeded.js';
import { addEvent, checkPools, flag, text, wholeNumber } from '../../lib/state-values.js';
import { lineOf, modelFor } from './models.js';

const MAC_FORM = /^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$/;
const SERIAL_LETTERS = 'ABCDEFGHJKLMNPQRSTUVWXYZ';
export const MINER_STATES = ['mining', 'initializing', 'starting', 'auto-tuning', 'restarting', 'shutting-down', 'stopped', 'failure'];

function macFor(address) {
  const octets = address.split('.').map(Number);
  return ['02', 'BF', ...octets.map((o) => o.toString(16).padStart(2, '0').toUpperCase())].join(':');
}

function serialFor(random) {
  let serial = '';
  for (let i = 0; i < 17; i++) serial += SERIAL_LETTERS[Math.floor(random() * SERIAL_LETTERS.length)];
  return serial;
}

function defaultPools(id) {
  const worker = `vnishfarm.w${String(id).padStart(4, '0')}`;
  return [
    { url: 'stratum+tcp://btc.pool.example:3333', user: worker, pass: 'x' },
    { url: 'stratum+tcp://backup.pool.example:443', user: worker, pass: 'x' },
    { url: 'stratum+tcp://btc.pool.example:25', user: worker, pass: 'x' },
  ];
}

// DHCP hands the miner its loopback address; the gateway and DNS are the subnet's .1.
export function dhcpNetwork(address, hostname) {
  const gateway = `${address.split('.').slice(0, 3).join('.')}.1`;
  return { hostname, dhcp: true, ipaddress: address, netmask: '255.255.255.0', gateway, dnsservers: [gateway] };
}

export function createState({ id, address, spec = {} }) {
  const random = randomSource(hashText(`vnish:${address}`));
  const model = modelFor(spec.model ?? 'Antminer S21 Pro');
  const now = Date.now();
  const settings = {
    pools: defaultPools(id),
    overclock: { preset: model.preset, globals: { freq: model.frequency, volt: model.voltage } },
    cooling: { name: 'auto', param: 65 },
  };
  const state = {
    family: 'vnish',
    model: model.name,
    firmware: model.version,
    mac: macFor(address),
    serial: serialFor(random),
    password: 'admin',
    // Saved settings, and the ones the mining program runs with (a change waits for a restart).
    settings,
    running: structuredClone(settings),
    network: dhcpNetwork(address, 'Antminer'),
    pendingNetwork: null,
    restartRequired: false,
    rebootRequired: false,
    minerState: 'mining',
    stateSince: now - Math.round(between(random, 600, 3600)) * 1000,
    startedAt: now - Math.round(between(random, 3700, 3 * 86400)) * 1000,
    hashFactor: Number(between(random, 0.9, 0.98).toFixed(4)),
    led: false,
    // Session tokens handed out by /api/v1/unlock, and the unlock rules.
    tokens: [],
    unlockCalls: 0,
    unlockFailures: 0,
    lockedUntil: 0,
    unlockAttempts: 5,
    unlockLockoutMs: 60000,
    // Switches: every token refused; 500 {"err"} answers per route ("POST /api/v1/settings",
    // "/api/v1/settings" for every method, "*" for every protected route); a static address
    // change that is never answered.
    rejectTokens: false,
    errors: {},
    hangStaticNetwork: false,
    rebootDowntimeMs: 0,
    downUntil: 0,
    events: [],
  };
  patchState(state, spec);
  return state;
}

export { addEvent };

// Every check runs before anything changes, so a refused patch leaves the miner as it was.
const PATCHERS = {
  model: (value) => {
    const model = modelFor(text(value, 'model'));
    return (state) => {
      state.model = model.name;
      state.firmware = model.version;
    };
  },
  firmware: (value) => {
    lineOf(text(value, 'firmware'));
    return (state) => (state.firmware = value);
  },
  mac: (value) => {
    if (typeof value !== 'string' || !MAC_FORM.test(value)) throw new Error('mac must look like AA:BB:CC:DD:EE:FF');
    return (state) => (state.mac = value);
  },
  serial: (value) => (state) => (state.serial = text(value, 'serial')),
  hostname: (value) => (state) => (state.network.hostname = text(value, 'hostname')),
  password: (value) => (state) => (state.password = text(value, 'password')),
  minerState: (value) => {
    if (!MINER_STATES.includes(value)) throw new Error(`minerState must be one of ${MINER_STATES.join(', ')}`);
    return (state) => {
      state.minerState = value;
      state.stateSince = Date.now();
    };
  },
  led: (value) => {
    flag(value, 'led');
    return (state) => (state.led = value);
  },
  pools: (value) => {
    const pools = checkPools(value);
    return (state) => {
      state.settings.pools = pools;
      state.running.pools = structuredClone(pools);
    };
  },
  cooling: (value) => {
    if (!['auto', 'manual', 'immersion'].includes(value)) throw new Error('cooling must be auto, manual or immersion');
    return (state) => {
      state.settings.cooling = value === 'immersion' ? { name: 'immers' } : { name: value, param: 65 };
      state.running.cooling = structuredClone(state.settings.cooling);
    };
  },
  uptimeSeconds: (value) => {
    wholeNumber(value, 'uptimeSeconds');
    return (state) => (state.startedAt = Date.now() - value * 1000);
  },
  hashFactor: (value) => {
    if (typeof value !== 'number' || value < 0) throw new Error('hashFactor must be a number >= 0');
    return (state) => (state.hashFactor = value);
  },
  // Invalidates every token handed out so far, as a token that timed out.
  expireTokens: (value) => {
    flag(value, 'expireTokens');
    return (state) => {
      if (value) state.tokens = [];
    };
  },
  rejectTokens: (value) => {
    flag(value, 'rejectTokens');
    return (state) => (state.rejectTokens = value);
  },
  errors: (value) => {
    if (value !== null && (typeof value !== 'object' || Array.isArray(value) || Object.values(value).some((e) => typeof e !== 'string'))) {
      throw new Error('errors must map routes ("POST /api/v1/...", "/api/v1/..." or "*") to texts, or be null');
    }
    return (state) => (state.errors = { ...(value ?? {}) });
  },
  hangStaticNetwork: (value) => {
    flag(value, 'hangStaticNetwork');
    return (state) => (state.hangStaticNetwork = value);
  },
  unlockAttempts: (value) => {
    wholeNumber(value, 'unlockAttempts');
    return (state) => (state.unlockAttempts = value);
  },
  unlockLockoutMs: (value) => {
    wholeNumber(value, 'unlockLockoutMs');
    return (state) => (state.unlockLockoutMs = value);
  },
  rebootDowntimeMs: (value) => {
    wholeNumber(value, 'rebootDowntimeMs');
    return (state) => (state.rebootDowntimeMs = value);
  },
};

export const PATCHABLE = Object.keys(PATCHERS);

export function patchState(state, changes) {
  const steps = Object.entries(changes).map(([key, value]) => {
    const patcher = PATCHERS[key];
    if (!patcher) throw new Error(`unknown vnish setting ${key}; known: ${PATCHABLE.join(', ')}`);
    return patcher(value);
  });
  for (const step of steps) step(state);
}

// Restarting the mining program puts the saved miner settings into effect.
export function restartMining(state, now) {
  state.running = structuredClone(state.settings);
  state.restartRequired = false;
  state.minerState = 'mining';
  state.stateSince = now;
  addEvent(state, 'mining restarted');
}

// The miner takes a new static address at once; only loopback addresses exist here.
export function applyNetwork(state, network) {
  state.pendingNetwork = null;
  if (network.dhcp) {
    state.network = dhcpNetwork(state.address, network.hostname);
    return;
  }
  state.network = structuredClone(network);
  if (isLoopback(network.ipaddress)) state.address = network.ipaddress;
  addEvent(state, `network set to static ${network.ipaddress}`);
}

// A reboot applies everything saved, the network included, and forgets every session.
export function reboot(state, now) {
  restartMining(state, now);
  if (state.pendingNetwork) applyNetwork(state, state.pendingNetwork);
  state.rebootRequired = false;
  state.led = false;
  state.tokens = [];
  state.downUntil = state.rebootDowntimeMs ? now + state.rebootDowntimeMs : 0;
  state.startedAt = now + state.rebootDowntimeMs;
  state.stateSince = state.startedAt;
  addEvent(state, 'rebooted');
}
