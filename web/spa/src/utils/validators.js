// Input rules of the console forms. They only decide what may be sent; the agent checks again.

// Lower-case UUID, versions 0 to 5, variant digit 0, 8, 9, a or b.
const API_TOKEN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-5][0-9a-f]{3}-[089ab][0-9a-f]{3}-[0-9a-f]{12}$/

const ADDRESS = String.raw`\d{1,3}(?:\.\d{1,3}){3}`
const SINGLE = new RegExp(`^${ADDRESS}$`)
const RANGE = new RegExp(`^${ADDRESS}-${ADDRESS}$`)
const CIDR = new RegExp(`^${ADDRESS}/(?:[0-9]|[12][0-9]|3[0-2])$`)

export const SCAN_TYPES = ['ip', 'range', 'CIDR']

export function isApiToken(value) {
  return typeof value === 'string' && API_TOKEN.test(value)
}

export function isIpAddress(value) {
  return typeof value === 'string' && SINGLE.test(value)
}

export function isIpRange(value) {
  return typeof value === 'string' && RANGE.test(value)
}

export function isCidr(value) {
  return typeof value === 'string' && CIDR.test(value)
}

const SCAN_RULES = { ip: isIpAddress, range: isIpRange, CIDR: isCidr }

// Whether value is a valid scan target for the scan type ("ip", "range" or "CIDR").
export function isScanValue(type, value) {
  const rule = SCAN_RULES[type]
  return Boolean(rule) && rule(value)
}

// Why a token may not be sent, as a message key, or null when it may.
export function apiTokenProblem(value, storedKeys = []) {
  if (!value) return 'auth.required'
  if (!isApiToken(value)) return 'auth.invalidToken'
  if (storedKeys.includes(value)) return 'auth.duplicateToken'
  return null
}
