// The LuxOS read commands: the recorded S19k Pro replies, filled with this miner's state
// (identity, uptime, pools, network, profiles, LED, curtailment).
import { fromSet, recorded } from './recordings.js';
import { Refused, answer, renewed } from './replies.js';
import { openSession } from './session.js';
import { elapsedSeconds } from './state.js';

const CHAIN_SLOTS = [1, 2, 3, 4];

function stratumHost(url) {
  return url.replace(/^[a-z0-9+]+:\/\//i, '');
}

function activeVoltage(state) {
  const profile = state.profiles.find((p) => p['Profile Name'] === state.activeProfile);
  return profile?.Voltage ?? fromSet('voltageget_0').VOLTAGE[0].Voltage;
}

export function boardCount() {
  const block = fromSet('stats').STATS[1];
  return CHAIN_SLOTS.filter((n) => block[`chain_rate${n}`] !== '0').length;
}

export const READS = {
  version(state, fields, now) {
    const reply = fromSet('version');
    reply.VERSION[0].Type = state.model;
    return renewed(reply, now);
  },

  stats(state, fields, now) {
    const reply = fromSet('stats');
    reply.STATS[0].Type = state.model;
    const block = reply.STATS[1];
    block.Elapsed = elapsedSeconds(state, now);
    block.miner_id = state.mac.replaceAll(':', '');
    if (state.curtailed) {
      // Asleep: the boards are powered down and hash nothing.
      for (const n of CHAIN_SLOTS) Object.assign(block, { [`chain_rate${n}`]: '0', [`chain_acn${n}`]: 0, [`chain_acs${n}`]: '' });
      Object.assign(block, { 'GHS 5s': 0, 'GHS av': 0, rate_30m: 0, 'total rate': 0 });
    }
    return renewed(reply, now);
  },

  summary(state, fields, now) {
    const reply = fromSet('summary');
    const summary = reply.SUMMARY[0];
    summary.Elapsed = elapsedSeconds(state, now);
    if (state.curtailed) for (const key of Object.keys(summary)) if (key.startsWith('GHS')) summary[key] = 0;
    return renewed(reply, now);
  },

  devs(state, fields, now) {
    return renewed(fromSet('devs'), now);
  },

  pools(state, fields, now) {
    const recordedPools = fromSet('pools').POOLS;
    const pools = state.pools.map((pool, index) => {
      // The recorded pools' counters, the first one's for the pool in use.
      const entry = structuredClone(recordedPools[Math.min(index, recordedPools.length - 1)]);
      return Object.assign(entry, { POOL: index, Priority: index, URL: pool.url, User: pool.user, 'Stratum URL': stratumHost(pool.url) });
    });
    return answer({ POOLS: pools }, 7, `${pools.length} Pool(s)`, now);
  },

  config(state, fields, now) {
    const reply = fromSet('config');
    const network = state.network;
    Object.assign(reply.CONFIG[0], {
      Model: state.model,
      Hostname: state.hostname,
      MACAddr: state.mac,
      SerialNumber: state.serial,
      DHCP: network.dhcp,
      IPAddr: network.dhcp ? state.address : network.ip,
      Netmask: network.netmask,
      Gateway: network.gateway,
      'DNS Servers': network.dns,
      ImmersionMode: state.immersion,
      Cooling: state.immersion ? 'Immersion' : 'Air',
      Profile: state.activeProfile,
      RedLed: state.led.red,
      GreenLed: state.led.green,
      'Pool Count': state.pools.length,
      CurtailMode: state.curtailed ? 'Sleep' : 'None',
    });
    return renewed(reply, now);
  },

  fans(state, fields, now) {
    return renewed(fromSet('fans'), now);
  },

  power(state, fields, now) {
    const reply = fromSet('power');
    if (state.curtailed) reply.POWER[0].Watts = 0;
    return renewed(reply, now);
  },

  profiles(state, fields, now) {
    return answer({ PROFILES: structuredClone(state.profiles) }, 323, 'List profiles', now);
  },

  temps(state, fields, now) {
    return renewed(fromSet('temps'), now);
  },

  healthchipget(state, fields, now) {
    return renewed(fromSet('healthchipget_0'), now);
  },

  events(state, fields, now) {
    return renewed(recorded('luxos_2025.9.8_events'), now);
  },

  voltageget(state, fields, now) {
    const board = Number(fields[0]);
    if (fields[0] === undefined || !/^\d+$/.test(fields[0]) || board >= boardCount()) {
      throw new Refused(308, `Invalid board ${fields[0] ?? ''}`.trim());
    }
    return answer({ VOLTAGE: [{ Board: board, Voltage: activeVoltage(state) }] }, 307, 'Get Voltage', now);
  },

  session(state, fields, now) {
    const session = openSession(state, now);
    const reply = recorded('luxdocs_session_none_active');
    reply.SESSION[0].SessionID = session?.id ?? '';
    return renewed(reply, now);
  },
};
