// What the write commands of both APIs do to the miner. Each answers null when done, or the
// firmware's refusal text.
import { isLoopback } from '../../lib/addresses.js';
import { addEvent, POWER_MODES, reboot, restartMiningProgram } from './state.js';

const DOTTED = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/;
const PASSWORD = /^[A-Za-z0-9_]{1,8}$/;

export function setLed(state, pattern) {
  if (pattern !== 'auto' && !(Array.isArray(pattern) && pattern.length > 0)) return 'invalid led param';
  state.led = pattern;
  addEvent(state, `system: led ${pattern === 'auto' ? 'auto' : 'blinking'}`);
  return null;
}

export function setPools(state, pools) {
  if (!Array.isArray(pools) || pools.length === 0 || pools.length > 3) return 'invalid pools';
  state.pools = pools.map((pool) => ({ url: String(pool.url ?? ''), user: String(pool.user ?? ''), pass: String(pool.pass ?? '') }));
  restartMiningProgram(state, Date.now());
  addEvent(state, 'miner: pools changed');
  return null;
}

export function setMining(state, on) {
  state.mining = on;
  if (on) restartMiningProgram(state, Date.now());
  addEvent(state, `miner: mining ${on ? 'started' : 'stopped'}`);
  return null;
}

export function restartMining(state) {
  restartMiningProgram(state, Date.now());
  state.mining = true;
  addEvent(state, 'miner: mining program restarted');
  return null;
}

export function rebootNow(state) {
  reboot(state, Date.now());
  return null;
}

export function setPowerMode(state, mode) {
  if (!POWER_MODES.includes(mode)) return 'invalid power mode';
  state.powerMode = mode;
  addEvent(state, `miner: power mode ${mode}`);
  return null;
}

export function setPowerLimit(state, watts) {
  const limit = Number(watts);
  if (!Number.isInteger(limit) || limit <= 0 || limit > 99999) return 'invalid power limit';
  state.powerLimit = limit;
  addEvent(state, `miner: power limit ${limit} W`);
  return null;
}

export function setPowerPercent(state, percent) {
  const value = Number(percent);
  if (!Number.isInteger(value) || value < 0 || value > 100) return 'invalid percent';
  state.powerPercent = value;
  addEvent(state, `miner: power ${value} %`);
  return null;
}

// {dhcp: true} or {ip, netmask, gateway, dns, hostname}; a static loopback address moves the
// miner there once it has answered.
export function setNetwork(state, settings) {
  if (settings.dhcp) {
    state.network.proto = 'dhcp';
    state.network.ip = state.address;
  } else {
    const { ip, netmask, gateway, dns } = settings;
    if (![ip, netmask, gateway, dns].every((value) => typeof value === 'string' && DOTTED.test(value))) {
      return 'invalid network param';
    }
    Object.assign(state.network, { proto: 'static', ip, netmask, gateway, dns });
    if (settings.hostname) state.hostname = settings.hostname;
    if (isLoopback(ip)) state.address = ip;
  }
  addEvent(state, `system: network ${state.network.proto}`);
  return null;
}

export function changePassword(state, old, next) {
  if (old !== state.password) return 'old password error';
  if (typeof next !== 'string' || !PASSWORD.test(next)) return 'invalid new password';
  state.password = next;
  state.tokens = [];
  addEvent(state, 'system: password changed');
  return null;
}
