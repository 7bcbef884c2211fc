// The REST API of Braiins OS 25.07 and later at /api/v1/ on port 80: the recorded answers with
// the miner's state written in, and the writes. POST auth/login hands out a token that goes
// back as the "Authorization" header, as it is; a request without a token the miner knows is
// answered 401 (a reboot forgets the tokens, and so does the `restTokens: null` switch). A
// refused write is answered 4xx {"message": text}, as the firmware words its refusals.
import { randomBytes } from 'node:crypto';
import http from 'node:http';
import { addEvent, rebootMiner } from './state.js';

const POOL_URL = /^(stratum\+tcp|stratum\+ssl|stratum2\+tcp|drain):\/\/[^\s/:]+(:\d{1,5})?(\/\S*)?$/;
const MAX_TOKENS = 50;

const json = (status, value) => ({ status, contentType: 'application/json', body: JSON.stringify(value) });
const refusal = (status, message) => json(status, { message });

function parseBody(body) {
  try {
    return { value: body === '' ? null : JSON.parse(body) };
  } catch (error) {
    return { error: `invalid JSON: ${error.message}` };
  }
}

const clockOf = (state, now) => state.clockMs ?? now;
const seconds = (ms) => Math.max(0, Math.floor(ms / 1000));
const rateOf = (state, board) => (state.mining ? board.mhs5S / 1000 : 0);

// Every window of a recorded hash rate: the recording's while mining (its 5-second window the
// state's rate), 0 otherwise.
function hashrates(recorded, fiveSeconds, mining) {
  const windows = Object.fromEntries(
    Object.entries(recorded).map(([name, value]) => [name, { gigahash_per_second: mining ? value.gigahash_per_second : 0 }]),
  );
  windows.last_5s = { gigahash_per_second: fiveSeconds };
  return windows;
}

function details(state, now) {
  const recorded = state.rest.details;
  const clock = clockOf(state, now);
  return {
    ...recorded,
    hostname: state.hostname,
    mac_address: state.mac,
    miner_identity: { ...recorded.miner_identity, miner_model: state.model, name: state.model },
    bosminer_uptime_s: seconds(clock - state.minerStartedAt),
    system_uptime: seconds(clock - state.bootedAt),
    system_uptime_s: seconds(clock - state.bootedAt),
    status: state.mining ? 2 : 3,
  };
}

function poolStats(state) {
  const pools = state.groups.flatMap((group) => group.pools);
  return {
    ...state.rest.stats.pool_stats,
    accepted_shares: pools.reduce((sum, pool) => sum + pool.accepted, 0),
    rejected_shares: pools.reduce((sum, pool) => sum + pool.rejected, 0),
  };
}

function stats(state) {
  const recorded = state.rest.stats;
  const total = state.boards.reduce((sum, board) => sum + rateOf(state, board), 0);
  return {
    miner_stats: { ...recorded.miner_stats, real_hashrate: hashrates(recorded.miner_stats.real_hashrate, total, state.mining) },
    pool_stats: poolStats(state),
    power_stats: { ...recorded.power_stats, approximated_consumption: { watt: state.mining ? state.approxConsumptionW : 0 } },
  };
}

function hashboards(state) {
  const recorded = state.rest.hashboards.hashboards;
  return {
    hashboards: state.boards.map((board, i) => {
      const base = recorded[i] ?? recorded[0];
      const [boardTemp, chipTemp] = board.temperatures;
      return {
        ...base,
        id: board.name,
        chips_count: board.chips,
        board_temp: { degree_c: boardTemp.degreesC },
        highest_chip_temp: { ...base.highest_chip_temp, temperature: { degree_c: chipTemp.degreesC } },
        current_frequency: { hertz: board.frequencyMhz * 1e6 },
        current_voltage: { volt: board.voltageV },
        stats: {
          ...base.stats,
          error_hashrate: { megahash_per_second: board.hwErrorMhs15M },
          real_hashrate: hashrates(base.stats.real_hashrate, rateOf(state, board), state.mining),
        },
      };
    }),
  };
}

function cooling(state) {
  const hottest = Math.max(...state.boards.map((board) => board.temperatures[1].degreesC));
  return {
    fans: state.fans.map((fan, i) => ({ position: Number(fan.name) || i, rpm: fan.rpm, target_speed_ratio: fan.speed / 100 })),
    highest_temperature: { ...state.rest.cooling.highest_temperature, temperature: { degree_c: hottest } },
  };
}

function pools(state) {
  const firstActive = state.mining ? state.groups[0]?.pools.find((pool) => pool.enabled) : undefined;
  return state.groups.map((group) => ({
    name: group.name,
    pools: group.pools.map((pool) => ({
      active: pool === firstActive,
      alive: pool.alive ?? true,
      enabled: pool.enabled,
      stats: {
        best_share: 0,
        generated_work: 0,
        last_difficulty: 0,
        last_share_time: null,
        stale_shares: 0,
        ...pool.stats,
        accepted_shares: pool.accepted,
        rejected_shares: pool.rejected,
      },
      uid: pool.uid ?? `pool${pool.id}`,
      url: pool.url,
      user: pool.user,
    })),
    strategy: { quota: { value: 1 } },
  }));
}

function network(state) {
  const recorded = state.rest.network;
  const dhcp = state.network.mode === 'DHCP';
  const lease = state.dhcpLease;
  return {
    default_gateway: dhcp ? lease.gateway : state.network.gateway,
    dns_servers: dhcp ? lease.dnsServers : state.network.dnsServers,
    hostname: state.hostname,
    mac_address: state.mac,
    name: recorded.name,
    networks: [{ address: dhcp ? state.address : state.network.address, netmask: dhcp ? lease.netmask : state.network.netmask }],
    protocol: dhcp ? 1 : 2,
  };
}

function tunerState(state) {
  const { mode, powerTarget, hashrateTarget } = state.autotuning;
  const recorded = state.rest.tunerState.mode_state.powertargetmodestate;
  const modeState =
    mode === 'HASHRATE_TARGET'
      ? { hashratetargetmodestate: { current_target: { terahash_per_second: hashrateTarget } } }
      : { powertargetmodestate: { ...recorded, current_target: { watt: powerTarget } } };
  return { mode_state: modeState, overall_tuner_state: state.tunerState };
}

function configuration(state) {
  const { mode, powerTarget, hashrateTarget } = state.autotuning;
  return {
    ...state.rest.configuration,
    tuner: {
      enabled: true,
      hashrate_target: hashrateTarget === null ? null : { terahash_per_second: hashrateTarget },
      power_target: powerTarget === null ? null : { watt: powerTarget },
      tuner_mode: mode === 'HASHRATE_TARGET' ? 2 : 1,
    },
    ...(state.immersionMode ? { temperature: { immersion: {} } } : {}),
  };
}

function errors(state, now) {
  return {
    errors: state.errors.map((entry) => ({
      components: [],
      error_codes: (entry.codes ?? []).map((code) => ({ code, reason: `reason of ${code}`, hint: `hint for ${code}` })),
      message: entry.message ?? '',
      timestamp: entry.timestamp ?? new Date(clockOf(state, now)).toISOString(),
    })),
  };
}

function login(state, request) {
  state.restLogins++;
  const { value, error } = parseBody(request.body);
  if (error || typeof value?.username !== 'string' || typeof value?.password !== 'string') {
    return refusal(400, error ?? 'username and password must be texts');
  }
  if (value.username !== state.username || value.password !== state.password) {
    state.failedRestLogins++;
    return refusal(401, 'Invalid username or password');
  }
  const token = randomBytes(16).toString('hex');
  state.restTokens[token] = true;
  const known = Object.keys(state.restTokens);
  if (known.length > MAX_TOKENS) delete state.restTokens[known[0]];
  return json(200, { token, timeout_s: 3600 });
}

function setLocate(state, value) {
  if (typeof value !== 'boolean') return refusal(400, 'the body must be true or false');
  state.faultLight = value;
  addEvent(state, `locate ${value ? 'on' : 'off'}`);
  return json(200, value);
}

function setPowerTarget(state, value) {
  const watt = value?.watt;
  if (!Number.isInteger(watt)) return refusal(400, 'watt must be a whole number');
  if (watt < 100) return refusal(400, 'power target is out of range');
  state.autotuning = { ...state.autotuning, mode: 'POWER_TARGET', powerTarget: watt };
  addEvent(state, `power target ${watt} W`);
  return json(200, { power_target: { watt } });
}

function setPoolGroups(state, value) {
  if (!Array.isArray(value)) return refusal(400, 'the body must be a list of pool groups');
  for (const group of value) {
    if (!Array.isArray(group?.pools)) return refusal(400, 'a pool group must hold a list of pools');
    for (const pool of group.pools) {
      if (typeof pool?.url !== 'string' || !POOL_URL.test(pool.url)) return refusal(400, 'invalid pool URL');
      if (typeof pool.user !== 'string' || pool.user === '') return refusal(400, 'user must not be empty');
    }
  }
  state.groups = value.map((group, index) => ({
    id: String(index),
    name: typeof group.name === 'string' && group.name ? group.name : `group${index}`,
    pools: group.pools.map((pool) => ({
      id: String(state.nextPoolId++),
      enabled: true,
      url: pool.url,
      user: pool.user,
      password: typeof pool.password === 'string' ? pool.password : '',
      accepted: 0,
      rejected: 0,
    })),
  }));
  addEvent(state, `pool groups set: ${state.groups.map((g) => g.pools.length).join(', ')} pools`);
  return json(200, pools(state));
}

function setPassword(state, value) {
  if (typeof value?.password !== 'string' || value.password === '') return refusal(400, 'the password must not be empty');
  state.password = value.password;
  addEvent(state, 'password changed');
  return json(200, {});
}

function pause(state) {
  const already = !state.mining;
  state.mining = false;
  addEvent(state, 'pause');
  return json(200, { already_paused: already });
}

function resume(state) {
  const already = state.mining;
  state.mining = true;
  addEvent(state, 'resume');
  return json(200, { already_running: already });
}

// [method, path, handler(state, body, now)]; every route but the login needs a token.
const ROUTES = [
  ['GET', 'version', (state) => json(200, state.rest.version)],
  ['GET', 'miner/details', (state, _value, now) => json(200, details(state, now))],
  ['GET', 'miner/stats', (state) => json(200, stats(state))],
  ['GET', 'miner/hw/hashboards', (state) => json(200, hashboards(state))],
  ['GET', 'miner/errors', (state, _value, now) => json(200, errors(state, now))],
  ['GET', 'cooling/state', (state) => json(200, cooling(state))],
  ['GET', 'pools', (state) => json(200, pools(state))],
  ['GET', 'network', (state) => json(200, network(state))],
  ['GET', 'performance/tuner-state', (state) => json(200, tunerState(state))],
  ['GET', 'configuration/miner', (state) => json(200, configuration(state))],
  ['GET', 'actions/locate', (state) => json(200, state.faultLight)],
  ['PUT', 'actions/locate', setLocate],
  ['PUT', 'actions/reboot', (state, _value, now) => (rebootMiner(state, now), json(200, {}))],
  ['PUT', 'actions/pause', pause],
  ['PUT', 'actions/resume', resume],
  ['PUT', 'performance/power-target', setPowerTarget],
  ['PUT', 'pools/batch', setPoolGroups],
  ['POST', 'auth/password', setPassword],
];

export function handleRest(state, request, { now }) {
  const path = request.path.slice('/api/v1/'.length);
  if (state.restStatus !== null) return refusal(state.restStatus, http.STATUS_CODES[state.restStatus] ?? 'error');
  if (path === 'auth/login') return request.method === 'POST' ? login(state, request) : refusal(405, 'Method not allowed');
  const routes = ROUTES.filter(([, routePath]) => routePath === path);
  if (routes.length === 0) return refusal(404, 'Not found');
  const route = routes.find(([method]) => method === request.method);
  if (!route) return refusal(405, 'Method not allowed');
  if (!state.restTokens[request.headers.authorization ?? '']) return refusal(401, 'Unauthorized');
  const { value, error } = parseBody(request.body);
  if (error) return refusal(400, error);
  const refused = request.method !== 'GET' ? state.restErrors[path] : undefined;
  if (refused !== undefined) return refusal(412, refused);
  return route[2](state, value, now);
}
