// Live readings of a miner, computed when asked from the time since the mining program
// started, so no miner needs a timer. The same instant always gives the same numbers.
import { hashText } from '../../lib/seeded.js';

function chipStatus(chips, groupSize) {
  let text = '';
  for (let i = 0; i < chips; i++) text += (i % groupSize === 0 ? ' ' : '') + 'o';
  return text;
}

export function elapsedSeconds(state, now) {
  return Math.max(0, Math.floor((now - state.startedAt) / 1000));
}

export function readings(state, model, now) {
  const seed = hashText(state.mac) % 1000;
  const elapsed = elapsedSeconds(state, now);
  const mining = state.mining;
  const wobble = (phase) => Math.sin(now / 47000 + phase + seed);
  const chains = model.chainSlots.map((slot, i) => {
    // A dead board stays listed (its slot, sensors and fans) but hashes nothing and shows no chips.
    const dead = (state.deadBoards ?? []).includes(i + 1);
    const rate = mining && !dead ? (model.rate / model.chainSlots.length) * state.hashFactor * (1 + 0.015 * wobble(i * 1.7)) : 0;
    const board = mining ? Math.round(60 + 4 * wobble(i + 0.5) + i) : 0;
    return {
      slot,
      rate,
      idealRate: mining ? (model.rate / model.chainSlots.length) * state.hashFactor : 0,
      board,
      chip: mining ? board + 13 : 0,
      inlet: mining ? board - 16 : 0,
      hw: mining ? Math.floor(elapsed / (240 + 37 * i)) : 0,
      chips: mining && !dead ? model.chips : 0,
      status: mining && !dead ? chipStatus(model.chips, model.groupSize) : '',
      frequency: mining ? model.frequency : 0,
      voltage: mining ? model.voltage : 0,
      watts: mining ? Math.round((model.watts / model.chainSlots.length) * (1 + 0.01 * wobble(i))) : 0,
    };
  });
  const rate = chains.reduce((sum, chain) => sum + chain.rate, 0);
  const fans = model.fanSlots.map((slot, i) => ({ slot, rpm: mining ? Math.round(5400 + 600 * wobble(i * 0.9)) : 0 }));
  const accepted = mining ? Math.floor((elapsed / 12) * state.hashFactor) : 0;
  return {
    elapsed,
    mining,
    chains,
    fans,
    rate,
    rate30m: mining ? rate * (1 - 0.003 * wobble(3)) : 0,
    rateAv: mining ? (model.rate * state.hashFactor) : 0,
    idealRate: mining ? model.rate : 0,
    hwTotal: chains.reduce((sum, chain) => sum + chain.hw, 0),
    tempMax: chains.reduce((max, chain) => Math.max(max, chain.chip), 0),
    accepted,
    rejected: Math.floor(accepted / 400),
  };
}

export const round2 = (value) => Math.round(value * 100) / 100;
