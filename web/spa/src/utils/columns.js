// The miner list's optional columns, remembered in the browser.
export const OPTIONAL_COLUMNS = ['firmware', 'pool', 'uptime', 'power', 'fans']
export const COLUMNS_KEY = 'miner_columns'

export function loadColumns(storage = globalThis.localStorage) {
  try {
    const saved = JSON.parse(storage?.getItem(COLUMNS_KEY) ?? '[]')
    return Array.isArray(saved) ? saved.filter((name) => OPTIONAL_COLUMNS.includes(name)) : []
  } catch {
    return []
  }
}

export function saveColumns(columns, storage = globalThis.localStorage) {
  try {
    storage?.setItem(COLUMNS_KEY, JSON.stringify(columns.filter((name) => OPTIONAL_COLUMNS.includes(name))))
  } catch {
    // Not remembered when storage is unavailable.
  }
}

// "3d 4h", "5h 12m", "42m": an uptime in its two largest units.
export function uptimeText(seconds) {
  if (seconds === null || seconds === undefined) return '—'
  const days = Math.floor(seconds / 86400)
  const hours = Math.floor((seconds % 86400) / 3600)
  const minutes = Math.floor((seconds % 3600) / 60)
  if (days) return `${days}d ${hours}h`
  if (hours) return `${hours}h ${minutes}m`
  return `${minutes}m`
}
