// The miner list's view of the live state: state and model filters, search, sorting (addresses
// in numeric order, states worst first) and paging. Pure functions, so thousands of rows cost one pass each.
import { filterMiners } from './minerFilter.js'
import { rateHsOf, stateOf } from './farmTotals.js'

// 10.0.0.9 before 10.0.0.10; texts that are not IPv4 addresses after every address.
export function addressKey(ip) {
  const parts = String(ip ?? '').split('.')
  if (parts.length !== 4 || parts.some((part) => !/^\d{1,3}$/.test(part))) return Number.MAX_SAFE_INTEGER
  return parts.reduce((key, part) => key * 256 + Number(part), 0)
}

// Worst first: what needs a look comes to the top of a sort by status.
const STATE_ORDER = { offline: 0, invalid_credentials: 1, degraded: 2, sleeping: 3, hashing: 4 }
const text = (value) => String(value ?? '').toLowerCase()
const SORT_KEYS = {
  id: (m) => Number(m.id) || 0,
  ip: (m) => addressKey(m.ip),
  model: (m) => text(m.model),
  status: (m) => STATE_ORDER[stateOf(m)] ?? 5,
  hashrate: (m) => rateHsOf(m) ?? -1,
  max_chip_temp: (m) => (m.max_chip_temp ?? -1),
  last_seen: (m) => (m.last_seen ?? 0),
  firmware: (m) => text(m.firmware),
  pool: (m) => text(m.pool),
  uptime: (m) => (m.uptime_s ?? -1),
  power: (m) => (m.power ?? -1),
  fans: (m) => (m.fans?.length ? Math.min(...m.fans) : -1),
}

// A stable sort by one column; ties keep address order.
export function sortMiners(miners, prop = 'ip', order = 'ascending') {
  const key = SORT_KEYS[prop] ?? SORT_KEYS.ip
  const sign = order === 'descending' ? -1 : 1
  const keyed = miners.map((miner) => [key(miner), addressKey(miner.ip), miner])
  keyed.sort((a, b) => (a[0] < b[0] ? -sign : a[0] > b[0] ? sign : a[1] - b[1]))
  return keyed.map((entry) => entry[2])
}

// Every miner the filters let through, sorted: what "select all N matching" and the CSV export
// take. `state` is one of the five states, or "all".
export function matchingMiners(miners, { state = 'all', model = '', query = '', titleOf, sort = {} } = {}) {
  let kept = state === 'all' ? miners : miners.filter((miner) => stateOf(miner) === state)
  if (model) kept = kept.filter((miner) => miner.model === model)
  return sortMiners(filterMiners(kept, query, titleOf), sort.prop, sort.order)
}

// The rows to show: filtered by state, model and search, sorted, and the page asked for.
export function minerPage(miners, { page = 1, pageSize = 50, ...filters } = {}) {
  const matched = matchingMiners(miners, filters)
  const pages = Math.max(1, Math.ceil(matched.length / pageSize))
  const current = Math.min(Math.max(1, page), pages)
  return {
    total: matched.length,
    page: current,
    rows: matched.slice((current - 1) * pageSize, current * pageSize),
    matched,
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
