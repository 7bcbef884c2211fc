// Per-miner fault settings and their normal form:
//   { api: { kind, delayMs }, web: { kind, delayMs }, notFound: [paths] }
// kind null means the port behaves; 'slow' only delays; the others change what is sent.

export const API_FAULTS = ['silent', 'refusing', 'slow', 'garbage', 'joined', 'truncated', 'empty'];
export const WEB_FAULTS = [...API_FAULTS, 'wrongPassword', 'logs404', 'serverError'];
const WEB_ONLY = new Set(['wrongPassword', 'logs404', 'serverError']);

export function noFaults() {
  return { api: { kind: null, delayMs: 0 }, web: { kind: null, delayMs: 0 }, notFound: [] };
}

function portFault(value, allowed, port) {
  if (value === null || value === undefined || value === 'none') return { kind: null, delayMs: 0 };
  const spec = typeof value === 'string' ? { kind: value } : value;
  if (typeof spec !== 'object') throw new Error(`${port} fault must be a text or an object`);
  const kind = spec.kind === undefined || spec.kind === 'none' ? null : spec.kind;
  if (kind !== null && !allowed.includes(kind)) {
    throw new Error(`unknown ${port} fault ${JSON.stringify(kind)}; known: ${allowed.join(', ')}`);
  }
  const delayMs = spec.delayMs ?? 0;
  if (!Number.isInteger(delayMs) || delayMs < 0) throw new Error(`${port} fault delayMs must be a whole number >= 0`);
  if (kind === 'slow' && delayMs === 0) throw new Error(`${port} fault "slow" needs delayMs`);
  return { kind, delayMs };
}

// Accepts the short forms used on the command line and in the control API:
//   "silent"                                   both ports (web-only kinds: web port)
//   { kind: "slow", delayMs: 500, port: "api" }
//   { api: "garbage", web: { kind: "slow", delayMs: 200 }, notFound: ["/cgi-bin/x.cgi"] }
// A member left out keeps its current setting; null clears everything.
export function normalizeFaults(input, current = noFaults()) {
  if (input === null || input === 'none') return noFaults();
  const next = structuredClone(current);
  if (typeof input === 'string' || (typeof input === 'object' && 'kind' in input)) {
    const spec = typeof input === 'string' ? { kind: input } : input;
    const port = spec.port ?? (WEB_ONLY.has(spec.kind) ? 'web' : 'both');
    if (!['api', 'web', 'both'].includes(port)) throw new Error(`fault port must be api, web or both`);
    if (port !== 'web') next.api = portFault(spec, API_FAULTS, 'api');
    if (port !== 'api') next.web = portFault(spec, WEB_FAULTS, 'web');
    return next;
  }
  if (typeof input !== 'object') throw new Error('fault must be a text, an object or null');
  for (const key of Object.keys(input)) {
    if (!['api', 'web', 'notFound'].includes(key)) throw new Error(`unknown fault member ${key}`);
  }
  if ('api' in input) next.api = portFault(input.api, API_FAULTS, 'api');
  if ('web' in input) next.web = portFault(input.web, WEB_FAULTS, 'web');
  if ('notFound' in input) {
    const paths = input.notFound ?? [];
    if (!Array.isArray(paths) || paths.some((p) => typeof p !== 'string' || !p.startsWith('/'))) {
      throw new Error('fault notFound must be a list of paths beginning with /');
    }
    next.notFound = [...paths];
  }
  return next;
}
