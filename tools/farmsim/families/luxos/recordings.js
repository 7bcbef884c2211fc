// The LuxOS replies the simulated firmware answers from: real replies recorded from a LuxOS
// S19k Pro (2025.4.8) and the vendor's documented examples, read from the shared fixtures
// beside the repository (never copied into it). Each reply is parsed once and handed out as a
// fresh copy, which the firmware then fills with the miner's own state.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const RECORDED_SET = 's19kpro_2025.4.8';

export function recordingsDirectory() {
  const shared = process.env.VETRA_SHARED_FIXTURES;
  if (shared) return path.join(shared, 'luxos');
  return fileURLToPath(new URL('../../../../../shared/fixtures/luxos/', import.meta.url));
}

const parsed = new Map();

// The recording `name` (file name without ".json") as a fresh value.
export function recorded(name) {
  let value = parsed.get(name);
  if (value === undefined) {
    const file = path.join(recordingsDirectory(), `${name}.json`);
    if (!existsSync(file)) throw new Error(`LuxOS recording ${file} not found (set VETRA_SHARED_FIXTURES)`);
    value = JSON.parse(readFileSync(file, 'utf8'));
    parsed.set(name, value);
  }
  return structuredClone(value);
}

// A reply of the recorded S19k Pro set: 'stats' -> s19kpro_2025.4.8_stats.json.
export const fromSet = (reply) => recorded(`${RECORDED_SET}_${reply}`);

// The commands LuxOS refuses without a valid SessionID as their first parameter.
let logonRequired = null;
export function commandsNeedingLogon() {
  if (!logonRequired) {
    const table = recorded('luxos-tooling_api_logon_required');
    logonRequired = new Set(Object.entries(table).filter(([, v]) => v.logon_required).map(([name]) => name));
  }
  return logonRequired;
}
