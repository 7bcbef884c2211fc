// The miner API (TCP 4028) of stock Antminer firmware: the cgminer-style commands the
// firmware grants to everyone ("api-groups" A:stats:pools:devs:summary:version), the
// "Access denied" reply for the other known commands, and "Invalid command" for the rest.
import { fileURLToPath } from 'node:url';
import { loadJsonTemplate, render } from '../../lib/template.js';
import { hashText } from '../../lib/seeded.js';
import { modelFor } from './models.js';
import { readings, round2 } from './readings.js';

const TEMPLATES = fileURLToPath(new URL('../../templates/stock/', import.meta.url));
const template = (name) => loadJsonTemplate(`${TEMPLATES}${name}.json`);

const GRANTED = new Set(['version', 'stats', 'summary', 'pools', 'devs']);
const KNOWN = new Set([
  ...GRANTED, 'config', 'edevs', 'pga', 'pgacount', 'switchpool', 'enablepool', 'disablepool', 'addpool', 'removepool',
  'poolpriority', 'poolquota', 'save', 'quit', 'notify', 'privileged', 'devdetails', 'restart', 'estats', 'check',
  'failover-only', 'coin', 'debug', 'setconfig', 'usbstats', 'pgaset', 'zero', 'hotplug', 'asc', 'ascenable',
  'ascdisable', 'ascidentify', 'asccount', 'ascset', 'lcd', 'lockstats',
]);

export function programName(state, model) {
  return state.apiName ?? (model.program === 'bmminer' ? 'BMMiner' : 'CGMiner');
}

function status(model, now, code, msg, severity = 'S') {
  return render(template('status'), { severity, when: Math.floor(now / 1000), code, msg, description: model.banner[1] });
}

function errorReply(model, now, code, msg) {
  return { STATUS: [status(model, now, code, msg, 'E')], id: 1 };
}

const range = (count) => Array.from({ length: count }, (_, i) => i + 1);

function chainBySlot(r) {
  return new Map(r.chains.map((chain) => [chain.slot, chain]));
}

function chainMembers(model, r, slots) {
  const bySlot = chainBySlot(r);
  const members = {};
  const each = (prefix, value) => slots.forEach((n) => (members[`${prefix}${n}`] = value(bySlot.get(n))));
  each('chain_acn', (c) => c?.chips ?? 0);
  each('chain_acs', (c) => c?.status ?? '');
  each('chain_hw', (c) => c?.hw ?? 0);
  each('chain_rate', (c) => (!c ? '' : r.mining ? c.rate.toFixed(2) : '0'));
  const present = r.chains.map((c) => c.slot);
  const eachPresent = (prefix, value) => present.forEach((n) => (members[`${prefix}${n}`] = value(bySlot.get(n))));
  if (model.layout === 'modern') each('freq', (c) => c?.frequency ?? 0);
  else eachPresent('freq', (c) => c.frequency);
  eachPresent('chain_vol', (c) => c.voltage);
  eachPresent('chain_consumption', (c) => c.watts);
  return members;
}

function fanMembers(r, count) {
  const rpm = new Map(r.fans.map((fan) => [fan.slot, fan.rpm]));
  return Object.fromEntries(range(count).map((n) => [`fan${n}`, rpm.get(n) ?? 0]));
}

function sensorText(values) {
  return values.map((v) => Math.max(0, v)).join('-');
}

function layoutVars(model, r) {
  const bySlot = chainBySlot(r);
  const slots = range(model.slotCount);
  if (model.layout === 'modern') {
    const sensors = {};
    const each = (prefix, value) => slots.forEach((n) => (sensors[`${prefix}${n}`] = bySlot.get(n) && r.mining ? value(bySlot.get(n)) : '0-0-0-0'));
    each('temp_pcb', (c) => sensorText([c.board, c.inlet, c.board - 9, c.board - 8]));
    each('temp_chip', (c) => sensorText([c.chip, c.inlet + 5, c.chip - 9, c.chip - 8]));
    each('temp_pic', (c) => sensorText([c.board - 10, c.inlet - 10, c.board - 19, c.board - 18]));
    const boardTemps = {};
    for (const c of r.chains) Object.assign(boardTemps, { [`temp${c.slot}`]: c.board, [`temp2_${c.slot}`]: c.chip });
    return { fans: fanMembers(r, Math.max(4, model.fanSlots.length)), boardTemps, sensorStrings: sensors, chains: chainMembers(model, r, slots) };
  }
  const temps = {};
  for (const [prefix, key] of [['temp', 'board'], ['temp2_', 'chip'], ...(model.layout === 'classic' ? [['temp3_', null]] : [])]) {
    for (const n of slots) temps[`${prefix}${n}`] = key && bySlot.get(n) ? bySlot.get(n)[key] : 0;
  }
  const perSlot = (prefix, value) => Object.fromEntries(slots.map((n) => [`${prefix}${n}`, bySlot.get(n) ? value(bySlot.get(n)) : 0]));
  return {
    fans: fanMembers(r, model.fanSlotCount ?? model.fanSlots.length),
    boardTemps: temps,
    frequencies: perSlot('freq_avg', (c) => c.frequency),
    idealRates: perSlot('chain_rateideal', (c) => round2(c.idealRate)),
    chains: chainMembers(model, r, slots),
    rate5sText: r.rate.toFixed(2),
    frequencyText: String(model.frequency),
    hwPercent: r.hwTotal ? 0.0001 : 0,
  };
}

function minerInfo(state, model) {
  return {
    programVersion: { [programName(state, model)]: model.programVersion },
    minerVersion: model.minerVersion,
    compileTime: model.built,
    type: state.model,
  };
}

function shareCounters(model, r) {
  const difficulty = model.layout === 'modern' ? 524288 : model.layout === 'classic' ? 8192 : 131072;
  return {
    difficulty,
    difficultyAccepted: r.accepted * difficulty,
    difficultyRejected: r.rejected * difficulty,
    rejectedPercent: r.accepted ? round2((r.rejected / r.accepted) * 100) : 0,
    bestShare: r.accepted * difficulty * 37,
  };
}

function diffText(difficulty) {
  if (difficulty >= 1e6) return `${round2(difficulty / 1048576)}M`;
  if (difficulty >= 1e4) return `${Math.round(difficulty / 1024)}K`;
  return String(difficulty);
}

const REPLIES = {
  version(state, model, now) {
    return render(template('version'), { status: status(model, now, 22, `${model.banner[0]} versions`), ...minerInfo(state, model) });
  },

  stats(state, model, now, r) {
    return render(template(`stats-${model.layout}`), {
      status: status(model, now, 70, `${model.banner[0]} stats`),
      ...minerInfo(state, model),
      ...layoutVars(model, r),
      elapsed: r.elapsed,
      rate5s: round2(r.rate),
      rateAv: round2(r.rateAv),
      rate30m: round2(r.rate30m),
      rateIdeal: r.idealRate,
      rateUnit: model.rateUnit,
      chainCount: r.chains.length,
      fanCount: r.fans.length,
      frequency: model.frequency,
      chipCount: r.chains.reduce((sum, c) => sum + c.chips, 0),
      tempMax: r.tempMax,
      hwTotal: r.hwTotal,
      minerId: (hashText(state.serial).toString(16) + hashText(state.mac).toString(16)).padStart(16, '0'),
      extra: state.statsExtra,
    });
  },

  summary(state, model, now, r) {
    const shares = shareCounters(model, r);
    return render(template('summary'), {
      status: status(model, now, 11, 'Summary'),
      when: Math.floor(now / 1000),
      elapsed: r.elapsed,
      rate5s: round2(r.rate),
      rateAv: round2(r.rateAv),
      rate30m: round2(r.rate30m),
      getworks: Math.floor(r.elapsed / 13),
      accepted: r.accepted,
      rejected: r.rejected,
      hwTotal: r.hwTotal,
      utility: r.elapsed ? round2((r.accepted / r.elapsed) * 60) : 0,
      discarded: r.accepted * 90,
      localWork: r.accepted * 91,
      networkBlocks: Math.floor(r.elapsed / 600),
      totalMh: Math.round(r.rateAv * 1000 * r.elapsed),
      workUtility: round2(r.rateAv * 14.0),
      hwPercent: 0,
      ...shares,
    });
  },

  pools(state, model, now, r) {
    const shares = shareCounters(model, r);
    const configured = state.pools.filter((pool) => pool.url !== '');
    const pools = configured.map((pool, index) => {
      const active = r.mining && index === 0;
      return render(template('pool'), {
        index,
        url: pool.url,
        user: pool.user,
        status: 'Alive',
        getworks: active ? Math.floor(r.elapsed / 13) : 0,
        accepted: active ? r.accepted : 0,
        rejected: active ? r.rejected : 0,
        discarded: active ? r.accepted * 90 : 0,
        lastShareTime: active ? `0:00:${String(r.elapsed % 60).padStart(2, '0')}` : '0',
        diffText: active ? diffText(shares.difficulty) : '',
        difficultyAccepted: active ? shares.difficultyAccepted : 0,
        difficultyRejected: active ? shares.difficultyRejected : 0,
        lastShareDifficulty: active ? shares.difficulty : 0,
        active,
        stratumHost: active ? pool.url.replace(/^[a-z+]+:\/\//, '').replace(/:\d+$/, '') : '',
        bestShare: active ? shares.bestShare : 0,
        rejectedPercent: active ? shares.rejectedPercent : 0,
      });
    });
    return render(template('pools'), { status: status(model, now, 7, `${pools.length} Pool(s)`), pools });
  },

  devs(state, model, now, r) {
    const shares = shareCounters(model, r);
    return render(template('devs'), {
      status: status(model, now, 9, '1 ASC(s)'),
      deviceStatus: r.mining ? 'Alive' : 'Dead',
      accepted: r.accepted,
      rejected: r.rejected,
      when: Math.floor(now / 1000),
      elapsed: r.elapsed,
      difficultyAccepted: shares.difficultyAccepted,
      difficultyRejected: shares.difficultyRejected,
      lastShareDifficulty: shares.difficulty,
    });
  },
};

function single(state, model, now, r, command) {
  if (GRANTED.has(command)) return REPLIES[command](state, model, now, r);
  if (KNOWN.has(command)) return errorReply(model, now, 45, `Access denied to '${command}' command`);
  return errorReply(model, now, 14, 'Invalid command');
}

// canned(command) is the reply text a test or a recording fixed for one command, or null.
export function handleApi(state, request, { now, canned = () => null }) {
  const model = modelFor(state.model);
  if (request.invalid) return errorReply(model, now, 23, 'Invalid JSON');
  const r = readings(state, model, now);
  const commands = request.command.split('+');
  if (commands.length === 1) return single(state, model, now, r, request.command);
  // Some firmware takes no joined commands: the whole text is one unknown command.
  if (!state.joinedCommands) return errorReply(model, now, 14, 'Invalid command');
  // "summary+pools": each reply in a list under its command's name, as cgminer joins them:
  // the texts written one after another, so a recorded reply goes in as it was recorded.
  const parts = [];
  for (const command of commands) {
    if (!GRANTED.has(command)) return errorReply(model, now, 45, `Access denied to '${command}' command`);
    const text = canned(command) ?? JSON.stringify(single(state, model, now, r, command));
    parts.push(`${JSON.stringify(command)}:[${text}]`);
  }
  return `{${parts.join(',')},"id":1}`;
}
