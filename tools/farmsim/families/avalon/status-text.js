// The recorded status text with the miner's own readings written in: uptime, LED, work mode,
// whether the hash boards work, and the hash rate while they do.

// NAME[...] as a whole item: at the start, after a blank, or after the "{" of a wrapped text.
const item = (name) => new RegExp(`(^|[\\s{])${name.replace(/ /g, '\\s')}\\[[^\\]]*\\]`);

function setItem(text, name, value) {
  return text.replace(item(name), (_match, before) => `${before}${name}[${value}]`);
}

function itemValue(text, name) {
  const match = item(name).exec(text);
  return match ? match[0].slice(match[0].indexOf('[') + 1, -1) : null;
}

export function statusText(recorded, state, elapsed) {
  let text = recorded;
  if (elapsed !== null) text = setItem(text, 'Elapsed', elapsed);
  if (itemValue(text, 'Led') !== null) text = setItem(text, 'Led', state.led ? 1 : 0);
  text = setItem(text, 'WORKMODE', state.workMode);
  const system = itemValue(text, 'SYSTEMSTATU');
  if (system !== null) {
    text = setItem(text, 'SYSTEMSTATU', system.replace(/Work: [^,]*/, `Work: ${state.mining ? 'In Work' : 'In Idle'}`));
  }
  const speed = itemValue(text, 'GHSspd');
  if (speed !== null) {
    // The Q was recorded idle; hashing, it reports about its average.
    const hashing = Number(speed) > 0 ? speed : itemValue(text, 'GHSavg') ?? speed;
    text = setItem(text, 'GHSspd', state.mining ? hashing : '0.00');
  }
  return text;
}
