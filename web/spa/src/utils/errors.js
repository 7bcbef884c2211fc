// Texts the agent sends (error messages, per-miner results) mapped to the console's own, so
// they read in the chosen language. The agent writes English: in English its text is shown as
// written, and an unknown text is shown as written in any language.
import { i18n } from '@/i18n/index.js'

const EXACT = {
  'Invalid API key': 'agent.invalidKey',
  'API key is required': 'agent.keyRequired',
  'Invalid JSON format': 'agent.invalidJson',
  'Invalid request body': 'agent.invalidJson',
  'Authorization successful.': 'agent.authorized',
  'invalid credentials': 'agent.invalidCredentials',
  'Invalid credentials': 'agent.invalidCredentials',
  'delete token': 'agent.tokenDeleted',
  'not found database': 'agent.minerNotStored',
  'error change password in database': 'agent.storeFailed',
  'error correct password in database': 'agent.storeFailed',
  'error restart device': 'agent.restartFailed',
  'no config provided': 'agent.noConfig',
  'error decoding JSON': 'agent.invalidJson',
  'Configuration not found': 'agent.noSettings',
  'File not found': 'agent.noLog',
  'Error reading file': 'agent.logUnreadable',
  'a scan is already running; try again when it has finished': 'agent.scanRunning',
  'no scan has been started': 'agent.noScan',
  'This API key is not known to the hub yet: add it on the hub\'s own computer, or sign in with a key the hub already has first':
    'agent.unknownKeyRemote',
}

const PATTERNS = [
  [/^the range (\S+) runs backwards/, 'agent.reversedRange', (m) => ({ range: m[1] })],
  [/^the scan names (\d+) addresses/, 'agent.scanTooLarge', (m) => ({ count: m[1] })],
  [/^port (\d+) cannot be used: (.*)$/, 'agent.portUnusable', (m) => ({ port: m[1], reason: m[2] })],
  [/^device with MAC (\S+) already exists/, 'agent.alreadyManaged', (m) => ({ mac: m[1] })],
  [/^The cloud service cannot be reached: (.*)$/s, 'agent.cloudUnreachable', (m) => ({ reason: m[1] })],
]

export function agentText(message, t, locale = i18n.global.locale.value) {
  if (typeof message !== 'string' || !message || locale === 'en') return message
  const key = EXACT[message.trim()]
  if (key) return t(key)
  for (const [pattern, patternKey, values] of PATTERNS) {
    const match = message.match(pattern)
    if (match) return t(patternKey, values(match))
  }
  return message
}

// Text to show for a failed request: the agent's own message when it gave one.
export function errorText(error, t, locale) {
  if (error?.serverMessage) return agentText(error.serverMessage, t, locale)
  if (error?.kind === 'network') return t('errors.network')
  if (error?.kind === 'refused') return t('errors.refused')
  if (error?.kind === 'status' || error?.kind === 'unauthorized') return t('errors.status', { status: error.status })
  return error?.message || String(error)
}
