// A Braiins OS miner's state, started from the recorded answers of its firmware release: what
// its configuration holds (pool groups, network, tuning, fault light, password) and what the
// simulator's switches say (session lifetime, answered errors, failures of the GraphQL API).
import { recordedAnswers, REST_FIRMWARES } from './recordings.js';
import { restStateFrom } from './rest-state.js';

const MAC_FORM = /^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$/;
const MAX_EVENTS = 100;

export const MODELS = ['Antminer S19j Pro', 'Antminer S9', 'Antminer S19 XP', 'Antminer S19 Pro', 'Antminer S17 Pro'];
export const DEFAULT_MODELS = ['Antminer S19j Pro', 'Antminer S19 XP', 'Antminer S9'];

// The 22.08 recordings come from an S9 and the 25.07 ones (the REST API) from an S19 XP; other
// models run 24.09.
function firmwareFor(model) {
  if (/S9\b/i.test(model)) return '22.08';
  return /S19 XP\b/i.test(model) ? '25.07' : '24.09';
}

// Unique on the farm and kept when the miner moves; the recorded MAC is anonymised anyway.
function macFor(address) {
  const octets = address.split('.').map(Number);
  return ['02', '9B', ...octets.map((o) => o.toString(16).padStart(2, '0').toUpperCase())].join(':');
}

function boardsFrom(recorded) {
  const solvers = recorded.boards.data.bosminer.info.workSolver.childSolvers;
  return solvers.map((solver) => ({
    name: solver.name,
    chips: solver.hwDetails.chips,
    frequencyMhz: solver.hwDetails.frequencyMhz,
    voltageV: solver.hwDetails.voltageV,
    nominalMhs: solver.nominalMhs,
    mhs5S: solver.realHashrate.mhs5S,
    hwErrorMhs15M: 0,
    temperatures: solver.temperatures.map((t) => ({ name: t.name, degreesC: t.degreesC })),
  }));
}

// Group ids as recorded; pool ids are the farm's own, unique within the miner.
function groupsFrom(recorded, state) {
  const configGroups = recorded.pools.data.bosminer.config.groups;
  const infoGroups = recorded.pools.data.bosminer.info.poolGroups;
  return configGroups.map((group, index) => ({
    id: group.id,
    name: infoGroups[index]?.name ?? `group${group.id}`,
    pools: (infoGroups[index]?.pools ?? []).map((pool) => ({
      id: String(state.nextPoolId++),
      enabled: true,
      url: pool.url,
      user: pool.user,
      password: 'x',
      accepted: pool.shares.acceptedSolutions,
      rejected: pool.shares.rejectedSolutions,
    })),
  }));
}

export function createState({ id, address, spec = {} }) {
  const model = spec.model ?? DEFAULT_MODELS[0];
  const firmware = spec.firmware ?? firmwareFor(model);
  const recorded = recordedAnswers(firmware);
  const now = Date.now();
  const state = {
    family: 'braiins',
    model,
    firmware,
    // From 25.07 on the miner serves the REST API at /api/v1/ beside GraphQL.
    servesRest: REST_FIRMWARES.has(firmware),
    mac: macFor(address),
    username: 'root',
    password: 'root',
    mining: true,
    immersionMode: false,
    network: { mode: 'DHCP', address: '', netmask: '', gateway: '', dnsServers: [] },
    dhcpLease: null,
    nextPoolId: 0,
    groups: [],
    performanceScaling: {
      enabled: false,
      powerStep: null,
      minPowerTarget: null,
      hashrateStep: null,
      minHashrateTarget: null,
      shutdownEnabled: false,
      shutdownDuration: null,
    },
    tunerStatus: recorded.tunerstatus.TUNERSTATUS[0].TunerChainStatus[0].Status,
    errors: [],
    // Sessions by cookie value: when each ends (ms since the epoch).
    sessions: {},
    sessionLifetimeMs: 3600 * 1000,
    // Requests that need a login answered "Unauthorized access" from now on, whatever their
    // session (each one so answered counts down), for tests that need a refusal at a given step.
    refuseRequests: 0,
    logins: 0,
    failedLogins: 0,
    // REST tokens the miner knows (a reboot forgets them), and its logins.
    restTokens: {},
    restLogins: 0,
    failedRestLogins: 0,
    // Switches: the status the GraphQL endpoint answers (null: normal), GraphQL errors it answers
    // instead of data, error results of named mutations ({ addPool: "message" }), and delays
    // before answering a request that selects a named field ({ setStaticIp: 3000 }); the status
    // every REST request is answered (null: normal) and refusals of REST routes
    // ({ "actions/pause": "message" }).
    graphqlStatus: null,
    graphqlErrors: null,
    answerErrors: {},
    answerDelays: {},
    restStatus: null,
    restErrors: {},
    rebootDowntimeMs: 0,
    downUntil: 0,
    // Readings (uptimes) are taken at this time when set, so that tests see fixed values.
    clockMs: null,
    events: [],
  };
  if (state.servesRest) {
    restStateFrom(recorded, state, now);
  } else {
    graphqlStateFrom(recorded, state, now);
  }
  state.logs = {
    BOSMINER: [`bosminer: started, ${state.boser}`, 'bosminer: pool 0 connected'],
    SYSLOG: [`${state.hostname} boser: system up`, `${state.hostname} boser: network configured`],
  };
  patchState(state, spec);
  return state;
}

// The members that come from the recordings, for a GraphQL release.
function graphqlStateFrom(recorded, state, now) {
  const system = recorded.system.data;
  const tuning = recorded.tuning.data.bosminer.config.autotuning;
  Object.assign(state, {
    boser: recorded.version.VERSION[0].BOSer,
    apiVersion: recorded.version.VERSION[0].API,
    bosVersion: system.bos.info.version.full,
    hostname: system.bos.hostname,
    bootedAt: now - system.bos.uptime.durationS * 1000,
    minerStartedAt: now - system.bos.uptime.durationS * 1000,
    boards: boardsFrom(recorded),
    approxConsumptionW: system.bosminer.info.summary.power.approxConsumptionW,
    fans: system.bosminer.info.fans.map((fan) => ({ name: fan.name, rpm: fan.rpm, speed: fan.speed })),
    faultLight: system.bos.faultLight,
    autotuning: { mode: tuning.mode, powerTarget: tuning.powerTarget, hashrateTarget: tuning.hashrateTarget },
  });
  state.groups = groupsFrom(recorded, state);
}

// A reboot over either API: both forget their logins, and mining starts again.
export function rebootMiner(state, now) {
  state.bootedAt = state.minerStartedAt = now;
  state.sessions = {};
  state.restTokens = {};
  state.mining = true;
  state.downUntil = now + state.rebootDowntimeMs;
  addEvent(state, 'reboot');
}

export function addEvent(state, text) {
  state.events.push({ time: Date.now(), text });
  if (state.events.length > MAX_EVENTS) state.events.shift();
}

function text(value, name) {
  if (typeof value !== 'string') throw new Error(`${name} must be a text`);
  return value;
}

function flag(value, name) {
  if (typeof value !== 'boolean') throw new Error(`${name} must be true or false`);
  return value;
}

function textMap(value, name) {
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw new Error(`${name} must be an object`);
  return value;
}

function checkPools(pools) {
  if (!Array.isArray(pools)) throw new Error('pools must be a list');
  return pools.map((pool, i) => {
    if (!pool || typeof pool !== 'object') throw new Error(`pool ${i} must be an object`);
    return { url: text(pool.url ?? '', 'pool url'), user: text(pool.user ?? '', 'pool user'), pass: text(pool.pass ?? '', 'pool pass') };
  });
}

// The pools as one group "0", as a miner set up from its web page has them.
function setPools(state, pools) {
  state.groups = [
    {
      id: '0',
      name: 'group',
      pools: pools.map((pool) => ({ id: String(state.nextPoolId++), enabled: true, url: pool.url, user: pool.user, password: pool.pass, accepted: 0, rejected: 0 })),
    },
  ];
}

// Every check runs before anything changes, so a refused patch leaves the miner as it was.
const PATCHERS = {
  model: (value) => (state) => (state.model = text(value, 'model')),
  firmware: () => () => {}, // chosen at creation
  mac: (value) => {
    if (typeof value !== 'string' || !MAC_FORM.test(value)) throw new Error('mac must look like AA:BB:CC:DD:EE:FF');
    return (state) => (state.mac = value);
  },
  hostname: (value) => (state) => (state.hostname = text(value, 'hostname')),
  username: (value) => (state) => (state.username = text(value, 'username')),
  password: (value) => (state) => (state.password = text(value, 'password')),
  mining: (value) => (state) => (state.mining = flag(value, 'mining')),
  faultLight: (value) => (state) => (state.faultLight = flag(value, 'faultLight')),
  immersionMode: (value) => (state) => (state.immersionMode = flag(value, 'immersionMode')),
  network: (value) => {
    textMap(value, 'network');
    if (value.mode !== undefined && value.mode !== 'DHCP' && value.mode !== 'Static') throw new Error('network mode must be DHCP or Static');
    return (state) => Object.assign(state.network, value);
  },
  pools: (value) => {
    const pools = checkPools(value);
    return (state) => setPools(state, pools);
  },
  uptimeSeconds: (value) => {
    if (typeof value !== 'number' || value < 0) throw new Error('uptimeSeconds must be a number >= 0');
    return (state) => (state.bootedAt = state.minerStartedAt = Date.now() - value * 1000);
  },
  logs: (value) => {
    textMap(value, 'logs');
    if (Object.values(value).some((lines) => !Array.isArray(lines))) throw new Error('logs must map a target to a list of lines');
    return (state) => Object.assign(state.logs, structuredClone(value));
  },
  errors: (value) => {
    if (!Array.isArray(value)) throw new Error('errors must be a list of {message, codes}');
    return (state) => (state.errors = structuredClone(value));
  },
  sessions: (value) => {
    if (value !== null) textMap(value, 'sessions');
    return (state) => (state.sessions = { ...(value ?? {}) });
  },
  restTokens: (value) => {
    if (value !== null) textMap(value, 'restTokens');
    return (state) => (state.restTokens = { ...(value ?? {}) });
  },
  restStatus: (value) => {
    if (value !== null && (!Number.isInteger(value) || value < 100 || value > 599)) throw new Error('restStatus must be an HTTP status or null');
    return (state) => (state.restStatus = value);
  },
  restErrors: (value) => {
    const errors = textMap(value ?? {}, 'restErrors');
    if (Object.values(errors).some((m) => typeof m !== 'string')) throw new Error('restErrors must map a route to a message');
    return (state) => (state.restErrors = { ...errors });
  },
  sessionLifetimeMs: (value) => {
    if (!Number.isInteger(value) || value <= 0) throw new Error('sessionLifetimeMs must be a whole number > 0');
    return (state) => (state.sessionLifetimeMs = value);
  },
  refuseRequests: (value) => {
    if (!Number.isInteger(value) || value < 0) throw new Error('refuseRequests must be a whole number >= 0');
    return (state) => (state.refuseRequests = value);
  },
  graphqlStatus: (value) => {
    if (value !== null && (!Number.isInteger(value) || value < 100 || value > 599)) throw new Error('graphqlStatus must be an HTTP status or null');
    return (state) => (state.graphqlStatus = value);
  },
  graphqlErrors: (value) => {
    if (value !== null && (!Array.isArray(value) || value.some((m) => typeof m !== 'string'))) throw new Error('graphqlErrors must be a list of texts or null');
    return (state) => (state.graphqlErrors = value);
  },
  answerErrors: (value) => {
    const errors = textMap(value ?? {}, 'answerErrors');
    if (Object.values(errors).some((m) => typeof m !== 'string')) throw new Error('answerErrors must map a field to a message');
    return (state) => (state.answerErrors = { ...errors });
  },
  answerDelays: (value) => {
    const delays = textMap(value ?? {}, 'answerDelays');
    if (Object.values(delays).some((ms) => !Number.isInteger(ms) || ms < 0)) throw new Error('answerDelays must map a field to milliseconds');
    return (state) => (state.answerDelays = { ...delays });
  },
  clockMs: (value) => {
    if (value !== null && !Number.isInteger(value)) throw new Error('clockMs must be a time in milliseconds or null');
    return (state) => (state.clockMs = value);
  },
  rebootDowntimeMs: (value) => {
    if (!Number.isInteger(value) || value < 0) throw new Error('rebootDowntimeMs must be a whole number >= 0');
    return (state) => (state.rebootDowntimeMs = value);
  },
};

export const PATCHABLE = Object.keys(PATCHERS);

export function patchState(state, changes) {
  const steps = Object.entries(changes).map(([key, value]) => {
    const patcher = PATCHERS[key];
    if (!patcher) throw new Error(`unknown braiins setting ${key}; known: ${PATCHABLE.join(', ')}`);
    return patcher(value);
  });
  for (const step of steps) step(state);
}
