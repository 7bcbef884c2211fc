// An Avalon's state: what its controller holds between commands. The recorded replies are the
// firmware's shapes; this state fills in what changes (LED, hash power, work mode, pools,
// network, password, uptime).
import { between, hashText, randomSource } from '../../lib/seeded.js';
import { SHARED_PATCHERS, addEvent, applyPatch, checkPools, examplePools, flag, text } from '../../lib/state-values.js';
import { isLoopback } from '../../lib/addresses.js';

// The layouts the farm can play, by the model text each reports ("PROD") and a short name.
export const LAYOUTS = {
  1566: { name: 'AvalonMiner 15-194', macForm: 'plain', workModeAnswer: 'report', workModes: 2, workMode: 1 },
  1246: { name: 'AvalonMiner 1246', macForm: 'plain', workModeAnswer: 'report', workModes: 2, workMode: 1 },
  1066: { name: 'AvalonMiner 1066', macForm: 'plain', workModeAnswer: 'report', workModes: 2, workMode: 1 },
  q: { name: 'Avalon Q', macForm: 'colon', workModeAnswer: 'ok', workModes: 3, workMode: 0 },
};
export const MODEL_NAMES = Object.values(LAYOUTS).map((layout) => layout.name);

const MAC_FORM = /^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$/;
const IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

// "1566", "AvalonMiner 15-194", "Avalon 1246", "avalon q", ...
export function layoutFor(text) {
  const wanted = String(text).trim().toLowerCase();
  for (const [key, layout] of Object.entries(LAYOUTS)) {
    if (wanted === key || wanted === layout.name.toLowerCase()) return key;
  }
  if (/15-194|1566/.test(wanted)) return '1566';
  for (const key of ['1246', '1066']) if (wanted.includes(key)) return key;
  if (/(^|\s)q$/.test(wanted)) return 'q';
  throw new Error(`unknown avalon model ${text}; known: ${Object.keys(LAYOUTS).join(', ')} or ${MODEL_NAMES.join(', ')}`);
}

function macFor(address) {
  const octets = address.split('.').map(Number);
  return ['E0', 'A5', ...octets.map((o) => o.toString(16).padStart(2, '0').toUpperCase())].join(':');
}

function defaultPools(id) {
  return examplePools(`vetrafarm.a${String(id).padStart(4, '0')}`);
}

export function createState({ id, address, spec = {} }) {
  const random = randomSource(hashText(`avalon:${address}`));
  const layout = layoutFor(spec.model ?? '1566');
  const state = {
    family: 'avalon',
    layout,
    model: LAYOUTS[layout].name,
    mac: macFor(address),
    username: 'root',
    password: 'root',
    mining: true,
    led: false,
    workMode: LAYOUTS[layout].workMode,
    pools: defaultPools(id),
    // What /cgconf.cgi wrote: the mining program takes it at the next reboot.
    savedPools: null,
    network: { mode: 'DHCP', ip: '', netmask: '', gateway: '', dns: '' },
    startedAt: Date.now() - Math.round(between(random, 3600, 3 * 86400)) * 1000,
    // "running": the uptime counts from startedAt; "recorded": the miner reports the recorded
    // uptime, so that its replies are the same bytes at every read.
    clock: 'running',
    // What the reboot instruction gets before the miner goes down: "answer" or "close".
    rebootReply: 'answer',
    rebootDowntimeMs: 0,
    downUntil: 0,
    // Connections that arrived while another was being served (the API takes one at a time).
    apiOverlaps: 0,
    events: [],
  };
  patchState(state, spec);
  return state;
}

export { addEvent };

export function isIPv4(text) {
  const match = IPV4.exec(text);
  return Boolean(match) && match.slice(1).every((octet) => Number(octet) <= 255);
}

// A reboot: the saved pools and a static address take effect, hashing resumes, the LED goes
// out, and the uptime starts again.
export function reboot(state, now) {
  addEvent(state, 'reboot');
  if (state.savedPools) {
    state.pools = state.savedPools;
    state.savedPools = null;
  }
  state.mining = true;
  state.led = false;
  state.startedAt = now;
  if (state.network.mode === 'Static' && state.network.ip !== state.address && isLoopback(state.network.ip)) {
    state.address = state.network.ip;
  }
  if (state.rebootDowntimeMs > 0) state.downUntil = now + state.rebootDowntimeMs;
}

const PATCHERS = {
  ...SHARED_PATCHERS,
  model: (value) => {
    const layout = layoutFor(text(value, 'model'));
    return (state) => Object.assign(state, { layout, model: LAYOUTS[layout].name, workMode: LAYOUTS[layout].workMode });
  },
  mac: (value) => {
    if (typeof value !== 'string' || !MAC_FORM.test(value)) throw new Error('mac must look like AA:BB:CC:DD:EE:FF');
    return (state) => (state.mac = value.toUpperCase());
  },
  username: (value) => (state) => (state.username = text(value, 'username')),
  password: (value) => (state) => (state.password = text(value, 'password')),
  mining: (value) => (flag(value, 'mining'), (state) => (state.mining = value)),
  led: (value) => (flag(value, 'led'), (state) => (state.led = value)),
  workMode: (value) => {
    if (!Number.isInteger(value) || value < 0 || value > 2) throw new Error('workMode must be 0, 1 or 2');
    return (state) => (state.workMode = value);
  },
  pools: (value) => {
    const pools = checkPools(value, { min: 1 });
    return (state) => (state.pools = pools);
  },
  clock: (value) => {
    if (value !== 'running' && value !== 'recorded') throw new Error('clock must be running or recorded');
    return (state) => (state.clock = value);
  },
  rebootReply: (value) => {
    if (value !== 'answer' && value !== 'close') throw new Error('rebootReply must be answer or close');
    return (state) => (state.rebootReply = value);
  },
  rebootDowntimeMs: (value) => {
    if (!Number.isInteger(value) || value < 0) throw new Error('rebootDowntimeMs must be a whole number >= 0');
    return (state) => (state.rebootDowntimeMs = value);
  },
  apiOverlaps: (value) => {
    if (!Number.isInteger(value) || value < 0) throw new Error('apiOverlaps must be a whole number >= 0');
    return (state) => (state.apiOverlaps = value);
  },
};

export const PATCHABLE = Object.keys(PATCHERS);

export function patchState(state, changes) {
  applyPatch(PATCHERS, 'avalon', state, changes);
}
