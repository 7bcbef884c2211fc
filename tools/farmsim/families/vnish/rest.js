// The VNish REST API on port 80 under /api/v1/: reads, the unlock that hands out bearer tokens,
// and the writes. Protected routes answer 401 (empty body) without a valid token; firmware
// errors answer 500 {"err": text}; settings are checked against the firmware's schema.
import { randomBytes } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { loadJsonTemplate } from '../../lib/template.js';
import { checkSchema } from './schema.js';
import { lineOf, modelFor } from './models.js';
import { addEvent, applyNetwork, reboot, restartMining } from './state.js';
import { chipsPage, infoPage, logText, perfSummaryPage, presetsPage, settingsPage, statusPage, summaryPage } from './pages.js';

const SETTINGS_SCHEMA = fileURLToPath(new URL('../../templates/vnish/settings-schema.json', import.meta.url));
const LOG_TYPES = ['status', 'miner', 'autotune', 'system', 'messages', 'api'];
const MAX_TOKENS = 50;

const json = (status, body) => ({ status, body, contentType: 'application/json' });
const empty = (status) => ({ status, body: '', contentType: 'text/plain' });
const err = (status, text) => json(status, { err: text });

function parseBody(body) {
  try {
    return { value: body === '' ? null : JSON.parse(body) };
  } catch (error) {
    return { error: `invalid JSON: ${error.message}` };
  }
}

function bearerToken(headers) {
  const match = /^Bearer\s+(\S+)$/i.exec(headers.authorization ?? '');
  return match ? match[1] : null;
}

function authorised(state, headers) {
  const token = bearerToken(headers);
  return !state.rejectTokens && token !== null && state.tokens.includes(token);
}

function unlock(state, request, now) {
  state.unlockCalls++;
  const { value, error } = parseBody(request.body);
  if (error || typeof value?.pw !== 'string') return err(400, error ?? 'pw must be a text');
  const remaining = () => Math.ceil((state.lockedUntil - now) / 1000);
  if (state.lockedUntil > now) return json(429, { unlock_timeout: remaining() });
  if (value.pw !== state.password) {
    state.unlockFailures++;
    if (state.unlockAttempts && state.unlockFailures >= state.unlockAttempts) {
      state.lockedUntil = now + state.unlockLockoutMs;
      state.unlockFailures = 0;
      return json(429, { unlock_timeout: remaining() });
    }
    return json(403, { unlock_timeout: null });
  }
  state.unlockFailures = 0;
  const token = randomBytes(24).toString('base64url');
  state.tokens.push(token);
  if (state.tokens.length > MAX_TOKENS) state.tokens.shift();
  return json(200, { token });
}

function applyMinerSettings(state, miner) {
  if (miner.pools) {
    // "order" places a pool when a client sends it; the list order otherwise.
    const pools = miner.pools.map((pool, i) => ({ ...pool, order: pool.order ?? i })).sort((a, b) => a.order - b.order);
    state.settings.pools = pools.map(({ url, user, pass }) => ({ url, user, pass }));
    state.restartRequired = true;
    addEvent(state, 'pools saved');
  }
  const overclock = miner.overclock;
  if (overclock?.preset !== undefined && overclock.preset !== null) {
    state.settings.overclock.preset = overclock.preset;
    state.restartRequired = true;
  }
  if (overclock?.globals) {
    for (const key of ['freq', 'volt']) if (overclock.globals[key] !== null && overclock.globals[key] !== undefined) state.settings.overclock.globals[key] = overclock.globals[key];
    state.restartRequired = true;
  }
  if (miner.cooling?.mode) {
    state.settings.cooling = structuredClone(miner.cooling.mode);
    state.restartRequired = true;
  }
}

// What the change needs before it applies is answered, as the status page shows it.
function saveSettings(state, request) {
  const { value, error } = parseBody(request.body);
  if (error) return err(400, error);
  const problem = checkSchema(value, loadJsonTemplate(SETTINGS_SCHEMA));
  if (problem) return err(400, problem);
  const { miner, network, password } = value;
  const preset = miner?.overclock?.preset;
  if (typeof preset === 'string' && preset !== 'disabled' && !modelFor(state.model).presets.includes(preset)) {
    return err(400, `unknown preset ${preset}`);
  }
  if (password) {
    if (password.current !== state.password) return err(400, 'wrong current password');
    if (password.pw === '') return err(400, 'the new password is empty');
  }
  if (network && !network.dhcp && state.hangStaticNetwork) {
    // The firmware switches at once and the answer never leaves the old address.
    applyNetwork(state, network);
    return null;
  }
  if (password) {
    state.password = password.pw;
    addEvent(state, 'password changed');
  }
  if (miner) applyMinerSettings(state, miner);
  if (network) {
    state.pendingNetwork = structuredClone(network);
    state.rebootRequired = true;
    addEvent(state, `network saved (${network.dhcp ? 'DHCP' : `static ${network.ipaddress}`})`);
  }
  return json(200, { restart_required: state.restartRequired, reboot_required: state.rebootRequired });
}

function setMining(state, minerState, text, now) {
  state.minerState = minerState;
  state.stateSince = now;
  addEvent(state, text);
  return empty(200);
}

function findMiner(state, request) {
  const { value, error } = parseBody(request.body);
  if (error || typeof value?.on !== 'boolean') return err(400, error ?? 'on must be true or false');
  state.led = value.on;
  addEvent(state, `find miner ${value.on ? 'on' : 'off'}`);
  return json(200, { on: state.led });
}

function systemReboot(state, request, now) {
  const { value, error } = parseBody(request.body);
  if (error || !Number.isInteger(value?.after) || value.after < 0) return err(400, error ?? 'after must be a whole number >= 0');
  // The farm reboots at once, whatever "after" says.
  reboot(state, now);
  return json(200, { after: value.after });
}

// [method, path, protected, handler(state, request, now)]
const ROUTES = [
  ['GET', '/api/v1/info', false, (state, _r, now) => json(200, infoPage(state, now))],
  ['GET', '/api/v1/status', false, (state, request, now) => json(200, statusPage(state, now, { unlocked: authorised(state, request.headers) }))],
  ['GET', '/api/v1/summary', false, (state, _r, now) => json(200, summaryPage(state, now))],
  ['GET', '/api/v1/perf-summary', false, (state) => json(200, perfSummaryPage(state))],
  ['GET', '/api/v1/chips', false, (state) => (lineOf(state.firmware) === '1.2' ? json(200, chipsPage(state)) : empty(404))],
  ['GET', '/api/v1/settings', true, (state) => json(200, settingsPage(state))],
  ['POST', '/api/v1/settings', true, saveSettings],
  ['GET', '/api/v1/autotune/presets', true, (state) => json(200, presetsPage(state))],
  ['POST', '/api/v1/unlock', false, unlock],
  ['POST', '/api/v1/mining/pause', true, (state, _r, now) => setMining(state, 'stopped', 'mining paused', now)],
  ['POST', '/api/v1/mining/stop', true, (state, _r, now) => setMining(state, 'stopped', 'mining stopped', now)],
  ['POST', '/api/v1/mining/resume', true, (state, _r, now) => setMining(state, 'mining', 'mining resumed', now)],
  ['POST', '/api/v1/mining/start', true, (state, _r, now) => setMining(state, 'mining', 'mining started', now)],
  ['POST', '/api/v1/mining/restart', true, (state, _r, now) => {
    restartMining(state, now);
    return empty(200);
  }],
  ['POST', '/api/v1/system/reboot', true, systemReboot],
  ['POST', '/api/v1/find-miner', true, findMiner],
];

function logRoute(path) {
  const match = /^\/api\/v1\/logs\/([a-z]+)$/.exec(path);
  return match && LOG_TYPES.includes(match[1]) ? match[1] : null;
}

// Answers {status, body, contentType}, or null for a request the firmware never answers.
export function handleWeb(state, request, { now }) {
  const logType = logRoute(request.path);
  if (logType) {
    if (request.method !== 'GET') return empty(405);
    return { status: 200, body: logText(state, logType), contentType: 'text/plain' };
  }
  const routes = ROUTES.filter(([, path]) => path === request.path);
  if (routes.length === 0) return empty(404);
  const route = routes.find(([method]) => method === request.method);
  if (!route) return empty(405);
  const [, path, isProtected, handler] = route;
  if (isProtected && !authorised(state, request.headers)) return empty(401);
  const failure = state.errors[`${request.method} ${path}`] ?? state.errors[path] ?? (isProtected ? state.errors['*'] : undefined);
  if (failure !== undefined) return err(500, failure);
  return handler(state, request, now);
}
