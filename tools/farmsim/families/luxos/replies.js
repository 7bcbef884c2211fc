// Reply shapes of the LuxOS API: the STATUS entry, sections in key order (LuxOS sorts the
// members of its replies itself), and refusals (STATUS "E" or "F", no section).
import { fromSet } from './recordings.js';

let description = null;
function describeFirmware() {
  description ??= `LUXminer ${fromSet('version').VERSION[0].LUXminer}`;
  return description;
}

export function sortKeys(value) {
  if (Array.isArray(value)) return value.map(sortKeys);
  if (value === null || typeof value !== 'object') return value;
  return Object.fromEntries(Object.keys(value).sort().map((key) => [key, sortKeys(value[key])]));
}

export function statusEntry(code, msg, now, severity = 'S') {
  return { Code: code, Description: describeFirmware(), Msg: msg, STATUS: severity, When: Math.floor(now / 1000) };
}

// A successful reply: `sections` ({VERSION: [...]}) with a fresh STATUS.
export function answer(sections, code, msg, now) {
  return sortKeys({ ...sections, STATUS: [statusEntry(code, msg, now)], id: 1 });
}

// A recorded reply with its STATUS renewed for `now`.
export function renewed(reply, now) {
  for (const status of reply.STATUS ?? []) status.When = Math.floor(now / 1000);
  return sortKeys(reply);
}

export function refusal(code, msg, now, severity = 'E') {
  return { STATUS: [statusEntry(code, msg, now, severity)], id: 1 };
}

// Thrown by a command handler that refuses its parameters.
export class Refused extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}
