// The miner list's view of the live state: status filter with counts, search, sorting (addresses
// in numeric order) and paging. Pure functions, so thousands of rows cost one pass each.
import { filterMiners } from './minerFilter.js'

export const STATUSES = ['ok', 'invalid_credentials', 'offline']
// What the operator acts on. An agent that sends no state (or the stored list before the first
// live answer) is read from its three-way status.
export const STATES = ['hashing', 'sleeping', 'degraded', 'invalid_credentials', 'offline']
const OK_STATES = new Set(['hashing', 'sleeping', 'degraded'])

export function stateOf(miner) {
  if (STATES.includes(miner?.state)) return miner.state
  return miner?.status === 'ok' ? 'hashing' : (miner?.status ?? 'offline')
}

// 10.0.0.9 before 10.0.0.10; texts that are not IPv4 addresses after every address.
export function addressKey(ip) {
  const parts = String(ip ?? '').split('.')
  if (parts.length !== 4 || parts.some((part) => !/^\d{1,3}$/.test(part))) return Number.MAX_SAFE_INTEGER
  return parts.reduce((key, part) => key * 256 + Number(part), 0)
}

// Miners per state, with "ok" (the three states of a miner that answers) and "all".
export function countByStatus(miners) {
  const counts = { all: miners.length, ok: 0, hashing: 0, sleeping: 0, degraded: 0, invalid_credentials: 0, offline: 0 }
  for (const miner of miners) {
    const state = stateOf(miner)
    if (state in counts) counts[state] += 1
    if (OK_STATES.has(state)) counts.ok += 1
  }
  return counts
}

// Whether a miner shows under a filter: a state, "ok" or "all".
export function inFilter(miner, filter) {
  if (filter === 'all') return true
  const state = stateOf(miner)
  return filter === 'ok' ? OK_STATES.has(state) : state === filter
}

// Worst first: what needs a look comes to the top of a sort by status.
const STATE_ORDER = { offline: 0, invalid_credentials: 1, degraded: 2, sleeping: 3, hashing: 4 }
const SORT_KEYS = {
  id: (m) => Number(m.id) || 0,
  ip: (m) => addressKey(m.ip),
  model: (m) => String(m.model ?? '').toLowerCase(),
  status: (m) => STATE_ORDER[stateOf(m)] ?? 5,
  hashrate: (m) => (m.hashrate_hs ?? (m.hashrate === null || m.hashrate === undefined ? -1 : m.hashrate * 1e9)),
  max_chip_temp: (m) => (m.max_chip_temp ?? -1),
  last_seen: (m) => (m.last_seen ?? 0),
}

// A stable sort by one column; ties keep address order.
export function sortMiners(miners, prop = 'ip', order = 'ascending') {
  const key = SORT_KEYS[prop] ?? SORT_KEYS.ip
  const sign = order === 'descending' ? -1 : 1
  const keyed = miners.map((miner) => [key(miner), addressKey(miner.ip), miner])
  keyed.sort((a, b) => (a[0] < b[0] ? -sign : a[0] > b[0] ? sign : a[1] - b[1]))
  return keyed.map((entry) => entry[2])
}

// The rows to show: filtered by status and search, sorted, and the page asked for.
export function minerPage(miners, { status = 'all', query = '', titleOf, sort = {}, page = 1, pageSize = 50 } = {}) {
  const byStatus = status === 'all' ? miners : miners.filter((miner) => inFilter(miner, status))
  const matched = sortMiners(filterMiners(byStatus, query, titleOf), sort.prop, sort.order)
  const pages = Math.max(1, Math.ceil(matched.length / pageSize))
  const current = Math.min(Math.max(1, page), pages)
  return {
    total: matched.length,
    page: current,
    rows: matched.slice((current - 1) * pageSize, current * pageSize),
  }
}

// "12 s ago", "3 min ago", ...; "never" for a miner not seen yet.
export function sinceText(lastSeen, now, t) {
  if (!lastSeen) return t('live.never')
  const seconds = Math.max(0, Math.round((now - lastSeen) / 1000))
  if (seconds < 120) return t('live.secondsAgo', { n: seconds })
  if (seconds < 7200) return t('live.minutesAgo', { n: Math.floor(seconds / 60) })
  if (seconds < 172800) return t('live.hoursAgo', { n: Math.floor(seconds / 3600) })
  return t('live.daysAgo', { n: Math.floor(seconds / 86400) })
}

// Hash rate from GH/s, in the unit that keeps it short.
export function hashrateText(ghs) {
  if (ghs === null || ghs === undefined) return '—'
  if (ghs >= 1000) return `${(ghs / 1000).toFixed(2)} TH/s`
  return `${Number(ghs).toFixed(ghs >= 100 ? 0 : 2)} GH/s`
}

const UNITS = ['H/s', 'kH/s', 'MH/s', 'GH/s', 'TH/s', 'PH/s', 'EH/s']
const scaleOf = (unit) => 10 ** (3 * Math.max(0, UNITS.indexOf(unit)))

// A rate in hashes per second shown in `unit` (the miner type's, as the agent names it); with
// `grow`, a total too large for it moves up a unit at a time (1,250 TH/s as 1.25 PH/s).
export function rateText(hashes, unit = 'GH/s', { grow = false } = {}) {
  if (hashes === null || hashes === undefined || !Number.isFinite(Number(hashes))) return '—'
  let index = UNITS.includes(unit) ? UNITS.indexOf(unit) : UNITS.indexOf('GH/s')
  let value = Number(hashes) / scaleOf(UNITS[index])
  while (grow && value >= 1000 && index < UNITS.length - 1) {
    index += 1
    value /= 1000
  }
  return `${value.toFixed(value >= 100 || value === 0 ? 0 : 2)} ${UNITS[index]}`
}

// A miner's rate in its own unit; an agent that gives no base rate is read in GH/s.
export function minerRateText(miner) {
  if (miner?.hashrate_hs !== undefined) return rateText(miner.hashrate_hs, miner.hashrate_unit)
  return hashrateText(miner?.hashrate)
}

// "2 of 3 boards hashing" where a degraded miner has boards that hash nothing; else "".
export function boardsText(miner, t) {
  const { boards_reported: reported, boards_hashing: hashing } = miner ?? {}
  if (stateOf(miner) !== 'degraded' || !Number.isInteger(reported) || !Number.isInteger(hashing) || hashing >= reported) return ''
  return t('live.boards', { hashing, reported })
}
