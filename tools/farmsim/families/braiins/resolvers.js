// What the simulated Braiins OS answers to each field of its schema, and what each mutation
// changes. Results of union types name their type in `__typename`; `answerErrors` of the state
// makes a mutation answer its error type with the given message.
import { addEvent, rebootMiner } from './state.js';

const VOID = { __typename: 'VoidResult', void: null };
const IPV4 = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/;
const POOL_URL = /^(stratum\+tcp|stratum\+ssl|stratum2\+tcp|drain):\/\/[^\s/:]+(:\d{1,5})?(\/\S*)?$/;

function uptime(since, now) {
  return { since: Math.floor(since / 1000), durationS: Math.max(0, Math.floor((now - since) / 1000)) };
}

function hashrate(mhs) {
  const value = { mhsAv: mhs, mhs5S: mhs, mhs15S: mhs, mhs30S: mhs, mhs1M: mhs, mhs5M: mhs, mhs15M: mhs, mhs30M: mhs, mhs1H: mhs, mhs24H: mhs };
  return { ...value, mhsSinceRestart: mhs };
}

function workSolver(state) {
  const rate = (board) => (state.mining ? board.mhs5S : 0);
  const childSolvers = state.boards.map((board) => ({
    name: board.name,
    nominalMhs: board.nominalMhs,
    realHashrate: hashrate(rate(board)),
    hwErrorMhs15M: board.hwErrorMhs15M,
    hwDetails: { chips: board.chips, frequencyMhz: board.frequencyMhz, voltageV: board.voltageV },
    temperatures: board.temperatures,
  }));
  return {
    name: 'miner',
    nominalMhs: state.boards.reduce((sum, b) => sum + b.nominalMhs, 0),
    realHashrate: hashrate(state.boards.reduce((sum, b) => sum + rate(b), 0)),
    hwErrorMhs15M: 0,
    power: { approxConsumptionW: state.mining ? state.approxConsumptionW : 0, limitW: state.autotuning.powerTarget },
    childSolvers,
  };
}

function network(state) {
  if (state.network.mode === 'DHCP') return { __typename: 'Dhcp', void: null };
  const { address, netmask, gateway, dnsServers } = state.network;
  return { __typename: 'StaticIp', address, netmask, gateway, dnsServers };
}

function configGroups(state) {
  return state.groups.map((group) => ({
    id: group.id,
    name: group.name,
    strategy: { __typename: 'QuotaStrategy', quota: 1 },
    pools: group.pools.map(({ id, enabled, url, user, password }) => ({ id, enabled, url, user, password })),
  }));
}

export function queryRoot(state) {
  const now = state.clockMs ?? Date.now();
  return {
    bos: {
      hostname: state.hostname,
      macAddress: state.mac,
      uptime: uptime(state.bootedAt, now),
      logTargets: ['DMESG', 'SYSLOG', 'BOSMINER', 'BOSER', 'MONITOR'],
      log: ({ target }) => state.logs[target] ?? [],
      errors: state.errors.map((entry) => ({
        timestamp: entry.timestamp ?? new Date(now).toISOString(),
        message: entry.message ?? '',
        errorCodes: (entry.codes ?? []).map((code) => ({ code, reason: `reason of ${code}`, hint: `hint for ${code}` })),
        components: [],
      })),
      info: { mode: 'NAND', version: { full: state.bosVersion, isPlus: true } },
      network: network(state),
      faultLight: state.faultLight,
    },
    bosminer: {
      info: {
        modelName: state.model,
        workSolver: workSolver(state),
        fans: state.fans,
        poolGroups: state.groups.map((group) => ({
          name: group.name,
          pools: group.pools.map((pool) => ({ url: pool.url, user: pool.user, status: 'ALIVE', active: pool.enabled })),
        })),
      },
      uptime: uptime(state.minerStartedAt, now),
      config: {
        __typename: 'BosminerConfig',
        groups: configGroups(state),
        fanControl: { immersionModeEnabled: state.immersionMode },
        autotuning: { enabled: true, ...state.autotuning },
        performanceScaling: state.performanceScaling,
      },
    },
  };
}

// The error result a switch asks for, or null.
function forced(state, field, typename, extra = {}) {
  const message = state.answerErrors[field];
  return message === undefined ? null : { __typename: typename, message, ...extra };
}

function poolConfigurator(state, group) {
  return {
    __typename: 'GroupConfigurator',
    addPool: ({ url, user, enabled, password }) => {
      const index = group.pools.length;
      const refused = forced(state, 'addPool', 'PoolRecordError', { index, invalidUrl: null, invalidUser: null });
      if (refused) return refused;
      if (!POOL_URL.test(url)) return { __typename: 'PoolRecordError', index, message: 'invalid pool URL', invalidUrl: url, invalidUser: null };
      if (user === '') return { __typename: 'PoolRecordError', index, message: 'user must not be empty', invalidUrl: null, invalidUser: user };
      const pool = { id: String(state.nextPoolId++), enabled: enabled ?? true, url, user, password: password ?? '', accepted: 0, rejected: 0 };
      group.pools.push(pool);
      addEvent(state, `pool ${pool.id} added to group ${group.id}`);
      return { __typename: 'PoolConfig', id: pool.id, enabled: pool.enabled, url, user, password: pool.password };
    },
    removePool: ({ id }) => {
      const refused = forced(state, 'removePool', 'PoolListError');
      if (refused) return refused;
      const at = group.pools.findIndex((pool) => pool.id === id);
      if (at < 0) return { __typename: 'PoolListError', message: `pool with id '${id}' does not exist` };
      group.pools.splice(at, 1);
      addEvent(state, `pool ${id} removed from group ${group.id}`);
      return { __typename: 'PoolList', pools: configGroups(state).find((g) => g.id === group.id).pools };
    },
  };
}

function updateAutotuning(state, { input }) {
  const refused = forced(state, 'updateAutotuning', 'AutotuningError', { mode: null, powerTarget: null, hashrateTarget: null });
  if (refused) return refused;
  if (input.powerTarget !== undefined && input.powerTarget !== null && input.powerTarget < 100) {
    return { __typename: 'AutotuningError', message: 'power target is out of range', mode: null, powerTarget: `${input.powerTarget} is below 100`, hashrateTarget: null };
  }
  for (const key of ['mode', 'powerTarget', 'hashrateTarget']) {
    if (input[key] !== undefined) state.autotuning[key] = input[key];
  }
  Object.assign(state.performanceScaling, input.performanceScaling ?? {});
  addEvent(state, `autotuning ${JSON.stringify(input)}`);
  return { __typename: 'AutotuningOut', hashChains: [], autotuning: { enabled: true, ...state.autotuning }, performanceScaling: state.performanceScaling };
}

function bosminerControl(state, field, change) {
  return () => {
    const refused = forced(state, field, 'BosminerError');
    if (refused) return refused;
    change();
    addEvent(state, `bosminer ${field}`);
    return VOID;
  };
}

export function mutationRoot(state) {
  return {
    auth: {
      login: ({ username, password }, context) => {
        state.logins++;
        if (username !== state.username || password !== state.password) {
          state.failedLogins++;
          return { __typename: 'AuthError', message: 'Invalid username or password' };
        }
        context.startSession();
        return VOID;
      },
      logout: () => VOID,
      extend: () => VOID,
    },
    bos: {
      reboot: (_args, context) => {
        const refused = forced(state, 'reboot', 'BosError');
        if (refused) return refused;
        rebootMiner(state, context.now);
        return VOID;
      },
      setPassword: ({ newPassword }) => {
        const refused = forced(state, 'setPassword', 'BosError');
        if (refused) return refused;
        if (!newPassword) return { __typename: 'BosError', message: 'the password must not be empty' };
        state.password = newPassword;
        addEvent(state, 'password changed');
        return VOID;
      },
      setFaultLight: ({ enable }) => {
        state.faultLight = enable;
        addEvent(state, `fault light ${enable ? 'on' : 'off'}`);
        return { enabled: enable };
      },
      network: {
        setDhcp: () => {
          const refused = forced(state, 'setDhcp', 'DhcpError');
          if (refused) return refused;
          state.network = { mode: 'DHCP', address: '', netmask: '', gateway: '', dnsServers: [] };
          addEvent(state, 'network DHCP');
          return VOID;
        },
        setStaticIp: ({ address, netmask, gateway, dnsServers }) => {
          const refused = forced(state, 'setStaticIp', 'StaticIpError', { address: null, netmask: null, gateway: null, dnsServers: [] });
          if (refused) return refused;
          const bad = (value) => (IPV4.test(value) ? null : `invalid address ${value}`);
          const problems = { address: bad(address), netmask: bad(netmask), gateway: bad(gateway), dnsServers: dnsServers.map(bad) };
          if (problems.address || problems.netmask || problems.gateway || problems.dnsServers.some(Boolean)) {
            return { __typename: 'StaticIpError', message: 'invalid static IP configuration', ...problems };
          }
          state.network = { mode: 'Static', address, netmask, gateway, dnsServers: [...dnsServers] };
          // A loopback address is one the farm can move the miner to, after this answer.
          if (address.startsWith('127.') && address !== state.address) state.address = address;
          addEvent(state, `network static ${address}`);
          return VOID;
        },
      },
    },
    bosminer: {
      start: bosminerControl(state, 'start', () => {
        state.mining = true;
        state.minerStartedAt = Date.now();
      }),
      stop: bosminerControl(state, 'stop', () => (state.mining = false)),
      restart: bosminerControl(state, 'restart', () => {
        state.mining = true;
        state.minerStartedAt = Date.now();
      }),
      config: {
        group: ({ id }) => {
          const refused = forced(state, 'group', 'AttributeError');
          if (refused) return refused;
          const group = state.groups.find((g) => g.id === id);
          return group ? poolConfigurator(state, group) : { __typename: 'AttributeError', message: `group with id '${id}' does not exist` };
        },
        updateAutotuning: (args) => updateAutotuning(state, args),
      },
    },
  };
}
