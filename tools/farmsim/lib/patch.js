// Changing a simulated miner's state from a patch: each member has a patcher that checks its
// value and answers the step that applies it. Every check runs before any step, so a refused
// patch leaves the miner as it was.

export function text(value, name) {
  if (typeof value !== 'string') throw new Error(`${name} must be a text`);
  return value;
}

export function flag(value, name) {
  if (typeof value !== 'boolean') throw new Error(`${name} must be true or false`);
  return value;
}

// patchers: { member: (value) => (state) => void }; family names the family in errors.
export function applyPatch(patchers, family, state, changes) {
  const steps = Object.entries(changes).map(([key, value]) => {
    const patcher = patchers[key];
    if (!patcher) throw new Error(`unknown ${family} setting ${key}; known: ${Object.keys(patchers).join(', ')}`);
    return patcher(value);
  });
  for (const step of steps) step(state);
}
