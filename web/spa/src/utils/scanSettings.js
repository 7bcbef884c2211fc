import { SCAN_TYPES } from './validators.js'

export const SCAN_SETTINGS_KEY = 'scan_settings'

const DEFAULT = { type: 'ip', value: '' }

function browserStorage() {
  return typeof localStorage === 'undefined' ? null : localStorage
}

// The last scan type and value, or the default when nothing usable is stored.
export function loadScanSettings(storage = browserStorage()) {
  try {
    const stored = JSON.parse(storage?.getItem(SCAN_SETTINGS_KEY) ?? 'null')
    if (stored && SCAN_TYPES.includes(stored.type)) {
      return { type: stored.type, value: typeof stored.value === 'string' ? stored.value : '' }
    }
  } catch {
    // A damaged entry is replaced on the next save.
  }
  return { ...DEFAULT }
}

export function saveScanSettings({ type, value }, storage = browserStorage()) {
  try {
    storage?.setItem(SCAN_SETTINGS_KEY, JSON.stringify({ type, value }))
  } catch {
    // Storage may be full or disabled; the choice is then just not remembered.
  }
}
