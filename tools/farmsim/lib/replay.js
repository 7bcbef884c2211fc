// Serving recorded replies. A recording directory holds files named
//   <set>_<reply name>[_<note>].json|.txt
// e.g. s19pro_49.0.1.3_stats.json or ks5pro_2024-08-28_get_network_info.json; the family
// says which reply names exist and what they answer (an API command or a web path).
// Files are read when a request asks for them, never copied.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

const EXTENSIONS = /\.(json|txt)$/;

// names: { api: ['stats', ...], web: { get_system_info: '/cgi-bin/get_system_info.cgi', ... } }
function candidates(names) {
  const list = [
    ...Object.entries(names.web).map(([name, webPath]) => ({ tokens: name.split('_'), key: `web:${webPath}` })),
    ...names.api.map((command) => ({ tokens: command.split('_'), key: `api:${command}` })),
  ];
  return list.sort((a, b) => b.tokens.length - a.tokens.length);
}

export function classifyRecording(fileName, names) {
  if (!EXTENSIONS.test(fileName)) return null;
  const tokens = fileName.replace(EXTENSIONS, '').split('_');
  const known = candidates(names);
  for (let i = 1; i < tokens.length; i++) {
    for (const { tokens: nameTokens, key } of known) {
      if (tokens.slice(i, i + nameTokens.length).join('_') === nameTokens.join('_')) {
        return { set: tokens.slice(0, i).join('_'), key };
      }
    }
  }
  return null;
}

export class ReplaySource {
  constructor(directory, names) {
    this.directory = directory;
    this.recordings = new Map(); // set -> Map(key -> file path)
    for (const fileName of readdirSync(directory).sort()) {
      const found = classifyRecording(fileName, names);
      if (!found) continue;
      if (!this.recordings.has(found.set)) this.recordings.set(found.set, new Map());
      const files = this.recordings.get(found.set);
      if (!files.has(found.key)) files.set(found.key, path.join(directory, fileName));
    }
    if (this.recordings.size === 0) throw new Error(`no recordings found in ${directory}`);
  }

  setNames() {
    return [...this.recordings.keys()].sort();
  }

  keys(set) {
    return [...(this.recordings.get(set)?.keys() ?? [])];
  }

  // The recorded text for a key, or null when the set has none.
  read(set, key) {
    const file = this.recordings.get(set)?.get(key);
    return file ? readFileSync(file, 'utf8') : null;
  }

  // The model text the recordings of a set report, from whichever reply names one.
  model(set) {
    for (const file of this.recordings.get(set)?.values() ?? []) {
      const match = /"(?:Type|type|minertype)"\s*:\s*"([^"]+)"/.exec(readFileSync(file, 'utf8'));
      if (match) return match[1];
    }
    return null;
  }
}
