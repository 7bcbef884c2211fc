// A stock Antminer's state: what its configuration files and running programs hold.
import { fileURLToPath } from 'node:url';
import { between, hashText, randomSource } from '../../lib/seeded.js';
import { loadJsonTemplate, render } from '../../lib/template.js';
import { SHARED_PATCHERS, addEvent, applyPatch, checkPools, examplePools, flag, text } from '../../lib/state-values.js';
import { modelFor } from './models.js';

const TEMPLATES = fileURLToPath(new URL('../../templates/stock/', import.meta.url));
const MAC_FORM = /^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$/;
const SERIAL_LETTERS = 'ABCDEFGHJKLMNPQRSTUVWXYZ0123456789';

// Locally administered like many Antminer control boards; the address octets make it
// unique on the farm, and it stays with the miner when the miner moves.
function macFor(address) {
  const octets = address.split('.').map(Number);
  return ['A2', 'E1', ...octets.map((o) => o.toString(16).padStart(2, '0').toUpperCase())].join(':');
}

function serialFor(random) {
  let serial = 'JYZZ';
  for (let i = 0; i < 13; i++) serial += SERIAL_LETTERS[Math.floor(random() * SERIAL_LETTERS.length)];
  return serial;
}

export function confFor(model) {
  return render(loadJsonTemplate(`${TEMPLATES}miner-conf-${model.conf}.json`), {
    frequency: String(model.frequency),
    voltage: String(model.voltage),
    minFrequency: String(model.frequency - 100),
    maxFrequency: String(model.frequency + 50),
    minVoltage: String(model.voltage - 120),
    maxVoltage: String(model.voltage + 60),
  });
}

export function defaultProfiles(model) {
  if (model.tuning !== 'profiles') return [];
  return [0.7, 0.85, 1, 1.1].map((share) => {
    const rate = Math.round((model.rate * share) / 1000);
    return { profile_name: `${rate}T`, profile_str: `${rate} TH/s @ ${Math.round(model.watts * share ** 1.3)} W` };
  });
}

function defaultPools(id) {
  return examplePools(`vetrafarm.w${String(id).padStart(4, '0')}`);
}

export function createState({ id, address, spec = {} }) {
  // (The seed keeps the family's old name: the farm plays the same miners it always has.)
  const random = randomSource(hashText(`antminer:${address}`));
  const model = modelFor(spec.model ?? 'Antminer S19j Pro');
  const state = {
    family: 'stock',
    model: model.name,
    mac: macFor(address),
    serial: serialFor(random),
    hostname: `Antminer-${String(id).padStart(4, '0')}`,
    username: 'root',
    password: 'root',
    apiName: null, // "BMMiner" or "CGMiner" in place of the model's own, for detection tests
    mining: true,
    minerProcess: 'running',
    led: false,
    pools: defaultPools(id),
    conf: confFor(model),
    network: { mode: 'DHCP', ip: '', netmask: '', gateway: '', dns: '' },
    startedAt: Date.now() - Math.round(between(random, 3600, 3 * 86400)) * 1000,
    hashFactor: Number(between(random, 0.97, 1.03).toFixed(4)),
    deadBoards: [], // board numbers (1: the first) that stay listed but hash nothing
    profiles: defaultProfiles(model),
    activeProfile: null,
    profileGeneration: false,
    customProfile: null,
    lastCustomConf: null,
    passwordChangeError: null,
    rebootDowntimeMs: 0,
    nonceLifetimeMs: null, // null: the web server's own (10 minutes)
    staleNonces: 0, // the next N requests with a good nonce are answered as if it had aged out
    downUntil: 0,
    statsExtra: null,
    joinedCommands: true, // false: "stats+pools" is refused as an invalid command
    events: [],
  };
  patchState(state, spec);
  return state;
}

export { addEvent };

export function setMining(state, mining, { viaProgram = modelFor(state.model).olderControl } = {}) {
  state.mining = mining;
  state.minerProcess = mining || !viaProgram ? 'running' : 'stopped';
}

// Every check runs before anything changes, so a refused patch leaves the miner as it was.
const PATCHERS = {
  ...SHARED_PATCHERS,
  model: (value) => (state) => {
    const model = modelFor(text(value, 'model'));
    state.model = model.name;
    state.conf = confFor(model);
    state.profiles = defaultProfiles(model);
  },
  mac: (value) => {
    if (typeof value !== 'string' || !MAC_FORM.test(value)) throw new Error('mac must look like AA:BB:CC:DD:EE:FF');
    return (state) => (state.mac = value);
  },
  serial: (value) => (state) => (state.serial = text(value, 'serial')),
  hostname: (value) => (state) => (state.hostname = text(value, 'hostname')),
  username: (value) => (state) => (state.username = text(value, 'username')),
  password: (value) => (state) => (state.password = text(value, 'password')),
  apiName: (value) => {
    if (value !== null && value !== 'BMMiner' && value !== 'CGMiner') throw new Error('apiName must be BMMiner, CGMiner or null');
    return (state) => (state.apiName = value);
  },
  mining: (value) => {
    flag(value, 'mining');
    return (state) => setMining(state, value);
  },
  minerProcess: (value) => {
    if (value !== 'running' && value !== 'stopped') throw new Error('minerProcess must be running or stopped');
    return (state) => {
      state.minerProcess = value;
      if (value === 'stopped') state.mining = false;
    };
  },
  led: (value) => {
    flag(value, 'led');
    return (state) => (state.led = value);
  },
  pools: (value) => {
    const pools = checkPools(value);
    return (state) => (state.pools = pools);
  },
  conf: (value) => {
    if (!value || typeof value !== 'object') throw new Error('conf must be an object');
    return (state) => Object.assign(state.conf, value);
  },
  hashFactor: (value) => {
    if (typeof value !== 'number' || value < 0) throw new Error('hashFactor must be a number >= 0');
    return (state) => (state.hashFactor = value);
  },
  deadBoards: (value) => {
    if (!Array.isArray(value) || value.some((n) => !Number.isInteger(n) || n < 1)) throw new Error('deadBoards must be a list of board numbers from 1');
    return (state) => (state.deadBoards = [...value]);
  },
  profiles: (value) => {
    if (!Array.isArray(value)) throw new Error('profiles must be a list');
    return (state) => (state.profiles = structuredClone(value));
  },
  passwordChangeError: (value) => {
    if (value !== null && typeof value !== 'string') throw new Error('passwordChangeError must be a text or null');
    return (state) => (state.passwordChangeError = value);
  },
  rebootDowntimeMs: (value) => {
    if (!Number.isInteger(value) || value < 0) throw new Error('rebootDowntimeMs must be a whole number >= 0');
    return (state) => (state.rebootDowntimeMs = value);
  },
  nonceLifetimeMs: (value) => {
    if (value !== null && (!Number.isInteger(value) || value < 0)) throw new Error('nonceLifetimeMs must be a whole number >= 0 or null');
    return (state) => (state.nonceLifetimeMs = value);
  },
  joinedCommands: (value) => {
    flag(value, 'joinedCommands');
    return (state) => (state.joinedCommands = value);
  },
  staleNonces: (value) => {
    if (!Number.isInteger(value) || value < 0) throw new Error('staleNonces must be a whole number >= 0');
    return (state) => (state.staleNonces = value);
  },
  statsExtra: (value) => {
    if (value !== null && (typeof value !== 'object' || Array.isArray(value))) throw new Error('statsExtra must be an object or null');
    return (state) => (state.statsExtra = value);
  },
};

export const PATCHABLE = Object.keys(PATCHERS);

export function patchState(state, changes) {
  applyPatch(PATCHERS, 'stock', state, changes);
}
