// The mining program's configuration file as the web interface shows and takes it.
import { setMining } from './state.js';

// get_miner_conf.cgi hands out /config/cgminer.conf as the firmware writes it: one member
// per line, " : " between name and value, and the pools list closed by "]" and "," on
// lines of their own.
export function formatConf(pools, members) {
  const quote = JSON.stringify;
  const poolText = pools.map((p) => `{\n"url" : ${quote(p.url)},\n"user" : ${quote(p.user)},\n"pass" : ${quote(p.pass)}\n}`);
  const memberText = Object.entries(members).map(([key, value]) => `${quote(key)} : ${quote(value)}`);
  return `{\n"pools" : [\n${poolText.join(',\n')}\n]\n,\n${memberText.join(',\n')}\n}\n`;
}

const withScheme = (url) => (url === '' || url.includes('://') ? url : `stratum+tcp://${url}`);

function poolsFromLines(body) {
  const lines = body.replace(/\r/g, '').split('\n');
  if (lines.length === 10 && lines[9] === '') lines.pop();
  if (lines.length !== 9) return null;
  return [0, 3, 6].map((i) => ({ url: withScheme(lines[i]), user: lines[i + 1], pass: lines[i + 2] }));
}

function poolsFromJson(pools) {
  if (!Array.isArray(pools)) return null;
  const taken = pools.slice(0, 3);
  const valid = taken.every((p) => p && ['url', 'user', 'pass'].every((k) => typeof (p[k] ?? '') === 'string'));
  return valid ? taken.map((p) => ({ url: p.url ?? '', user: p.user ?? '', pass: p.pass ?? '' })) : null;
}

const CUSTOM_PROFILE = /^x-custom-profile-/;

// set_miner_conf.cgi: the newer interface posts JSON (pools, "miner-mode", tuning
// members, "version"); the older one posts nine lines, URL/user/password of three pools.
// Answers an error text, or null when the configuration was taken.
export function applyMinerConf(state, body, now) {
  let conf = null;
  try {
    conf = JSON.parse(body);
  } catch {
    const pools = poolsFromLines(body);
    if (!pools) return 'configuration is neither JSON nor nine lines';
    state.pools = pools;
    state.startedAt = now;
    return null;
  }
  if (!conf || typeof conf !== 'object' || Array.isArray(conf)) return 'configuration must be a JSON object';
  const pools = 'pools' in conf ? poolsFromJson(conf.pools) : undefined;
  if (pools === null) return 'pools must be a list of objects with url, user and pass texts';
  const mode = conf['miner-mode'];
  if (mode !== undefined && ![0, 1, '0', '1'].includes(mode)) return 'miner-mode must be 0 or 1';

  if (pools) state.pools = pools;
  if (mode !== undefined) setMining(state, Number(mode) === 0, { viaProgram: false });
  if (typeof conf['x-autotune-profile'] === 'string') state.activeProfile = conf['x-autotune-profile'];
  const custom = Object.entries(conf).filter(([key]) => CUSTOM_PROFILE.test(key));
  if (custom.length) state.customProfile = Object.fromEntries(custom);
  for (const [key, value] of Object.entries(conf)) {
    if (key in state.conf && key !== 'miner-mode') state.conf[key] = value;
  }
  state.startedAt = now; // the firmware restarts its mining program to apply a configuration
  return null;
}

const AUTOTUNE_MEMBERS = ['bitmain-autotune-profile', 'user-profile-min-freq', 'user-profile-max-freq', 'user-profile-min-volt', 'user-profile-max-volt', 'user-profile-volt-step', 'user-profile-max-rounds'];

// set_miner_conf_custom.cgi takes the auto-tuning values one per line; seven lines set
// all of them, a single line is the profile switch or the voltage-limit switch.
export function applyCustomConf(state, body) {
  const lines = body.replace(/\r/g, '').split('\n');
  if (lines.at(-1) === '') lines.pop();
  if (lines.length === AUTOTUNE_MEMBERS.length) AUTOTUNE_MEMBERS.forEach((key, i) => (state.conf[key] = lines[i]));
  else if (lines.length !== 1) return 'expected one or seven lines';
  state.lastCustomConf = lines;
  return null;
}

export { setMining };
