// The farm at a glance from the live state: totals per algorithm, miners by state and by model.
// The agent sends the totals and the counts; a console talking to an agent that does not yet
// judge states falls back to what each miner's status tells.

export const STATES = ['hashing', 'sleeping', 'degraded', 'offline', 'invalid_credentials']

const UNITS = { 'H/s': 1, 'KH/s': 1e3, 'kH/s': 1e3, 'MH/s': 1e6, 'GH/s': 1e9, 'TH/s': 1e12, 'PH/s': 1e15, 'EH/s': 1e18 }
const LADDER = ['H/s', 'KH/s', 'MH/s', 'GH/s', 'TH/s', 'PH/s', 'EH/s']

// A miner's state: the agent's judgement, else its status (an answering miner counts as hashing).
export function stateOf(miner) {
  if (miner?.state) return miner.state
  if (miner?.status === 'ok') return 'hashing'
  return miner?.status === 'invalid_credentials' ? 'invalid_credentials' : 'offline'
}

// A miner's rate in hashes per second: the agent's base unit, else its GH/s reading.
export function rateHsOf(miner) {
  if (typeof miner?.hashrate_hs === 'number') return miner.hashrate_hs
  if (typeof miner?.hashrate === 'number') return miner.hashrate * 1e9
  return null
}

// "104.52 TH/s": a rate in the unit asked for, or in the one that keeps it short.
export function rateText(hs, unit) {
  if (hs === null || hs === undefined || Number.isNaN(hs)) return '—'
  let chosen = unit && UNITS[unit] ? unit : null
  if (!chosen) {
    chosen = 'H/s'
    for (const step of LADDER) if (Math.abs(hs) >= UNITS[step]) chosen = step
  }
  const value = hs / UNITS[chosen]
  return `${value.toFixed(value >= 100 ? 1 : 2)} ${chosen}`
}

// A series of rates (H/s) in the unit asked for, or the one that fits its largest value, so a
// chart's axis reads in plain numbers: {values, unit}.
export function ratesIn(values, unit) {
  let chosen = unit && UNITS[unit] ? unit : null
  if (!chosen) {
    const top = Math.max(0, ...values.filter((v) => typeof v === 'number'))
    chosen = 'H/s'
    for (const step of LADDER) if (top >= UNITS[step]) chosen = step
  }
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

// [{algorithm, unit, hashrate_hs, power_w, miners, efficiency}] from the agent's totals, or
// summed from the miners when it sends none.
export function totalsOf(result, miners = result?.devices ?? []) {
  let totals = Array.isArray(result?.totals) ? result.totals : null
  if (!totals) {
    const sum = { algorithm: '', unit: '', hashrate_hs: 0, power_w: 0, miners: miners.length }
    for (const miner of miners) {
      if (stateOf(miner) === 'offline') continue
      sum.hashrate_hs += rateHsOf(miner) ?? 0
      sum.power_w += miner.power ?? 0
    }
    totals = miners.length ? [sum] : []
  }
  return totals.map((total) => ({
    ...total,
    efficiency: total.algorithm === 'sha256' || !total.algorithm ? joulesPerTerahash(total.power_w, total.hashrate_hs) : null,
  }))
}

// {all, hashing, sleeping, degraded, offline, invalid_credentials} from the miners themselves, so
// the counts always add up to the list shown.
export function countByState(miners) {
  const counts = { all: miners.length }
  for (const state of STATES) counts[state] = 0
  for (const miner of miners) {
    const state = stateOf(miner)
    if (state in counts) counts[state] += 1
  }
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
