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

// An address as a number, or null when a group is above 255.
function addressNumber(text) {
  const groups = text.split('.').map(Number)
  if (groups.some((group) => group > 255)) return null
  return groups.reduce((value, group) => value * 256 + group, 0)
}

// How many addresses a valid scan target names; null when the target is not valid. A range
// whose first address comes after its last names none (-1 marks it, see scanProblem).
export function scanAddressCount(type, value) {
  if (!isScanValue(type, value)) return null
  if (type === 'ip') return 1
  if (type === 'CIDR') return 2 ** (32 - Number(value.split('/')[1]))
  const [first, last] = value.split('-').map(addressNumber)
  if (first === null || last === null) return null
  return last >= first ? last - first + 1 : -1
}

// Why a scan target cannot be sent, as a message key, or null when it can.
export function scanProblem(type, value) {
  if (!isScanValue(type, value)) return 'add.scan.invalid'
  if (type === 'range' && scanAddressCount(type, value) === -1) return 'scanJob.reversed'
  return null
}
