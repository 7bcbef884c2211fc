// The agent's local API, one function per call the console makes.
import { del, get, patch, post } from './http.js'

export const authorize = (token) => post('/api/v1/devices/authorization', { token })
export const listTokens = () => get('/api/v1/list_tokens')
export const removeToken = (id) => del('/api/v1/remove_token', { id })

export const scanNetwork = (type, value) => post('/api/v1/devices/scan_network', { ips: [{ type, value }] })
export const appendDevices = (devices) => post('/api/v1/devices/append', { devices })
export const listDevices = () => get('/api/v1/devices/list')
export const removeDevice = (id) => del('/api/v1/devices/remove', { id })
export const minerTypes = () => get('/api/v1/devices/miner_types')
export const changePassword = (id, login, password) =>
  patch('/api/v1/devices/change_password', { id, login, password })

export const readConfig = () => get('/api/v1/config')
export const updateConfig = (config) => post('/api/v1/config/update', { config })

export const readLog = () => get('/api/v1/logs')

// Beside the calls above: live state, scans as jobs, the log in pages, the console's settings.
export const liveState = () => get('/api/v1/devices/state')
export const startScan = (type, value) => post('/api/v1/scan/start', { ips: [{ type, value }] })
export const scanProgress = (since = 0) => get(`/api/v1/scan/progress?since=${since}`)
export const cancelScan = () => post('/api/v1/scan/cancel', {})
export function readLogPage({ before, limit = 200, levels = [], search = '' } = {}) {
  const params = new URLSearchParams({ limit: String(limit) })
  if (before !== undefined && before !== null) params.set('before', String(before))
  if (levels.length) params.set('level', levels.join(','))
  if (search) params.set('q', search)
  return get(`/api/v1/logs/page?${params}`)
}
export const consoleSettings = () => get('/api/v1/console')

// The page of one miner, actions on miners, and the history behind the charts.
export const minerDetail = (id) => get(`/api/v1/devices/detail?id=${encodeURIComponent(id)}`)
export const runCommand = (ids, action, config) =>
  post('/api/v1/devices/command', config === undefined ? { ids, action } : { ids, action, config })
export const minerHistory = (id, hours = 24) => get(`/api/v1/history/miner?id=${encodeURIComponent(id)}&hours=${hours}`)
export const farmHistory = (hours = 24) => get(`/api/v1/history/farm?hours=${hours}`)
