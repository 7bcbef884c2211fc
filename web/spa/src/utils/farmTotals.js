// The farm at a glance from the agent's live state: each miner's state and its rate in its own
// unit, the totals per algorithm, and the miners by state and by model. The agent judges the
// states and converts the rates (scrypt firmware writes MH/s where SHA-256 firmware writes GH/s);
// the console only shows them.

// In the order the filters and the totals list them.
export const STATES = ['hashing', 'sleeping', 'degraded', 'offline', 'invalid_credentials']

const ALGORITHM_NAMES = { sha256: 'SHA-256', scrypt: 'Scrypt', kheavyhash: 'kHeavyHash' }

const UNITS = { 'H/s': 1, 'KH/s': 1e3, 'kH/s': 1e3, 'MH/s': 1e6, 'GH/s': 1e9, 'TH/s': 1e12, 'PH/s': 1e15, 'EH/s': 1e18 }
const LADDER = ['H/s', 'kH/s', 'MH/s', 'GH/s', 'TH/s', 'PH/s', 'EH/s']
const ladderIndex = (unit) => LADDER.indexOf(unit === 'KH/s' ? 'kH/s' : unit)

// The agent's judgement; a row it has not judged (none of the five) shows as offline.
export function stateOf(miner) {
  return STATES.includes(miner?.state) ? miner.state : 'offline'
}

// The miner's rate in hashes per second; null unless its last collection answered.
export function rateHsOf(miner) {
  return typeof miner?.hashrate_hs === 'number' ? miner.hashrate_hs : null
}

// "SHA-256", "Scrypt"; the miners of types the agent does not know are "Other".
export function algorithmName(algorithm, t) {
  return ALGORITHM_NAMES[algorithm] ?? (algorithm || t('totals.otherAlgorithm'))
}

// A unit for `hs` when none is given: the largest that keeps the number at 1 or more.
function fittingUnit(hs) {
  let chosen = 'H/s'
  for (const step of LADDER) if (Math.abs(hs) >= UNITS[step]) chosen = step
  return chosen
}

// "104 TH/s", "9.50 GH/s", "504 MH/s": a rate in hashes per second, in the unit the agent names
// for its miner type (or one that fits), to three figures. With `grow`, a total too large for its
// unit moves up a unit at a time (1,250 TH/s as 1.25 PH/s).
export function rateText(hs, unit, { grow = false } = {}) {
  if (hs === null || hs === undefined || !Number.isFinite(Number(hs))) return '—'
  let index = UNITS[unit] ? ladderIndex(unit) : ladderIndex(fittingUnit(Number(hs)))
  let value = Number(hs) / UNITS[LADDER[index]]
  while (grow && Math.abs(value) >= 1000 && index < LADDER.length - 1) {
    index += 1
    value /= 1000
  }
  return `${value.toFixed(Math.abs(value) >= 100 || value === 0 ? 0 : 2)} ${LADDER[index]}`
}

// A series of rates (H/s) in the unit asked for, or the one that fits its largest value, so a
// chart's axis reads in plain numbers: {values, unit}.
export function ratesIn(values, unit) {
  const top = Math.max(0, ...values.filter((v) => typeof v === 'number'))
  const chosen = UNITS[unit] ? unit : fittingUnit(top)
  const factor = UNITS[chosen]
  return { values: values.map((v) => (typeof v === 'number' ? v / factor : null)), unit: chosen }
}

export function powerText(watts) {
  if (watts === null || watts === undefined) return '—'
  return watts >= 10000 ? `${(watts / 1000).toFixed(1)} kW` : `${Math.round(watts)} W`
}

// J/TH, the efficiency SHA-256 miners are compared by; null without a rate.
export function joulesPerTerahash(powerW, hs) {
  if (!hs || !powerW) return null
  return powerW / (hs / 1e12)
}

// The agent's totals, one per algorithm present ({algorithm, unit, hashrate_hs, power_w,
// miners}), each with its efficiency where J/TH means something (SHA-256).
export function totalsOf(totals) {
  return (Array.isArray(totals) ? totals : []).map((total) => ({
    ...total,
    efficiency: total.algorithm === 'sha256' ? joulesPerTerahash(total.power_w, total.hashrate_hs) : null,
  }))
}

// {all, hashing, sleeping, degraded, offline, invalid_credentials}: the agent's counts when it
// sent them with the list, else counted from the rows, so that the counts add up to the list.
export function countByState(miners, agentCounts = null) {
  const counts = { all: miners.length }
  for (const state of STATES) counts[state] = 0
  if (agentCounts) {
    for (const state of STATES) counts[state] = Number(agentCounts[state]) || 0
    return counts
  }
  for (const miner of miners) counts[stateOf(miner)] += 1
  return counts
}

// [{model, title, count}] by count, most first.
export function countByModel(miners, titleOf = () => '') {
  const counts = new Map()
  for (const miner of miners) counts.set(miner.model, (counts.get(miner.model) ?? 0) + 1)
  return [...counts]
    .map(([model, count]) => ({ model, title: titleOf(model) || model, count }))
    .sort((a, b) => b.count - a.count || a.title.localeCompare(b.title))
}

// "2 of 3 boards hashing" where a degraded miner has boards that hash nothing; else "".
export function boardsText(miner, t) {
  const { boards_reported: reported, boards_hashing: hashing } = miner ?? {}
  if (stateOf(miner) !== 'degraded' || !Number.isInteger(reported) || !Number.isInteger(hashing) || hashing >= reported) return ''
  return t('live.boards', { hashing, reported })
}
