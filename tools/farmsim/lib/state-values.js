// Checks the families share for the values of a miner spec or patch, applying a patch, and the
// miner's event list (the last 100 things that happened to it, shown in its logs).

const MAX_EVENTS = 100;

export function addEvent(state, text) {
  state.events.push({ time: Date.now(), text });
  if (state.events.length > MAX_EVENTS) state.events.shift();
}

export function text(value, name) {
  if (typeof value !== 'string') throw new Error(`${name} must be a text`);
  return value;
}

export function flag(value, name) {
  if (typeof value !== 'boolean') throw new Error(`${name} must be true or false`);
  return value;
}

export function wholeNumber(value, name) {
  if (!Number.isInteger(value) || value < 0) throw new Error(`${name} must be a whole number >= 0`);
  return value;
}

// At most three pools of {url, user, pass} (and at least `min`); missing members read as empty
// texts.
export function checkPools(pools, { min = 0 } = {}) {
  if (!Array.isArray(pools) || pools.length > 3 || pools.length < min) {
    throw new Error(min > 0 ? 'pools must be a list of one to three pools' : 'pools must be a list of at most three pools');
  }
  return pools.map((pool, i) => {
    if (!pool || typeof pool !== 'object') throw new Error(`pool ${i} must be an object`);
    return { url: text(pool.url ?? '', 'pool url'), user: text(pool.user ?? '', 'pool user'), pass: text(pool.pass ?? '', 'pool pass') };
  });
}

// Three pools on the example pool hosts, for the worker `worker`.
export function examplePools(worker) {
  return [
    { url: 'stratum+tcp://stratum.pool.example:3333', user: worker, pass: 'x' },
    { url: 'stratum+tcp://backup.pool.example:443', user: worker, pass: 'x' },
    { url: 'stratum+tcp://stratum.pool.example:25', user: worker, pass: 'x' },
  ];
}

// Members every family's state has: the network settings {mode: "DHCP"|"Static", ...} and
// the start time (patched as an uptime).
export const SHARED_PATCHERS = {
  network: (value) => {
    if (!value || typeof value !== 'object') throw new Error('network must be an object');
    if (value.mode !== undefined && value.mode !== 'DHCP' && value.mode !== 'Static') throw new Error('network mode must be DHCP or Static');
    return (state) => Object.assign(state.network, value);
  },
  uptimeSeconds: (value) => {
    if (typeof value !== 'number' || value < 0) throw new Error('uptimeSeconds must be a number >= 0');
    return (state) => (state.startedAt = Date.now() - value * 1000);
  },
};

// patchers: { member: (value) => (state) => void }, each checking its value and answering the
// step that applies it. Every check runs before any step, so a refused patch leaves the miner
// as it was. `family` names the family in errors.
export function applyPatch(patchers, family, state, changes) {
  const steps = Object.entries(changes).map(([key, value]) => {
    const patcher = patchers[key];
    if (!patcher) throw new Error(`unknown ${family} setting ${key}; known: ${Object.keys(patchers).join(', ')}`);
    return patcher(value);
  });
  for (const step of steps) step(state);
}
