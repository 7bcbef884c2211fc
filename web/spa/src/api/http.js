// Thin fetch wrapper for the agent's local API. URLs stay relative to the page, so the console
// talks to whichever address and port served it.

const DEFAULT_TEXTS = { network: 'Network error', refused: 'Request refused' }

export class ApiError extends Error {
  // kind: "network" (no answer), "status" (non-2xx answer), "unauthorized" (401) or
  // "refused" (a 2xx answer that reports the change was not made).
  constructor(kind, { status = 0, serverMessage = '', cause } = {}) {
    super(serverMessage || DEFAULT_TEXTS[kind] || `Request failed with status ${status}`)
    this.name = 'ApiError'
    this.kind = kind
    this.status = status
    this.serverMessage = serverMessage
    if (cause) this.cause = cause
  }
}

let base = ''
let unauthorizedHandler = () => window.location.assign('/auth')

// Prefix for every path; only tests set it, as Node has no page to resolve relative URLs against.
export function setApiBase(prefix) {
  base = prefix
}

// Called for every 401 answer before the request fails.
export function onUnauthorized(handler) {
  unauthorizedHandler = handler
}

function decode(text, contentType) {
  if (!text.trim()) return null
  if (contentType.includes('application/json')) {
    try {
      return JSON.parse(text)
    } catch {
      return null
    }
  }
  return text
}

function messageOf(body) {
  if (body && typeof body === 'object' && typeof body.message === 'string') return body.message
  if (typeof body === 'string') return body.trim()
  return ''
}

// Sends one request; resolves with the decoded answer (object, text or null for an empty body).
export async function request(method, path, body) {
  const init = { method, headers: { Accept: 'application/json, text/plain' } }
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json'
    init.body = JSON.stringify(body)
  }
  let response
  try {
    response = await fetch(base + path, init)
  } catch (cause) {
    throw new ApiError('network', { cause })
  }
  const text = await response.text()
  const decoded = decode(text, response.headers.get('content-type') || '')
  if (response.status === 401) {
    unauthorizedHandler()
    throw new ApiError('unauthorized', { status: 401 })
  }
  if (!response.ok) {
    throw new ApiError('status', { status: response.status, serverMessage: messageOf(decoded) })
  }
  return decoded
}

export const get = (path) => request('GET', path)
export const post = (path, body) => request('POST', path, body)
export const patch = (path, body) => request('PATCH', path, body)
export const del = (path, body) => request('DELETE', path, body)
