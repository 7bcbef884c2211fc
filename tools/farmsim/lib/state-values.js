// Checks the families share for the values of a miner spec or patch, and the miner's event
// list (the last 100 things that happened to it, shown in its logs).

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

// At most three pools of {url, user, pass}; missing members read as empty texts.
export function checkPools(pools) {
  if (!Array.isArray(pools) || pools.length > 3) throw new Error('pools must be a list of at most three pools');
  return pools.map((pool, i) => {
    if (!pool || typeof pool !== 'object') throw new Error(`pool ${i} must be an object`);
    return { url: text(pool.url ?? '', 'pool url'), user: text(pool.user ?? '', 'pool user'), pass: text(pool.pass ?? '', 'pool pass') };
  });
}
