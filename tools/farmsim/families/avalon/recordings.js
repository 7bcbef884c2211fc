// The Avalon replies recorded from real miners (../shared/fixtures/avalon beside the
// repository, or $VETRA_SHARED_FIXTURES/avalon), turned into one reply set per layout:
//
//   1566  AvalonMiner 15-194: its own version, pools and estats
//   1246  AvalonMiner 1246: its stats (the same shape as estats); version and pools in the
//         1566's shape
//   1066  AvalonMiner 1066: the status text of its estats (no "GHSspd"; "GHSmm" and "GHSavg"),
//         recorded in the text form of the API, served in the JSON form; version from the
//         AvalonMiner 10xx text form
//   q     Avalon Q: "MM ID0:Summary" wrapped as 'STATS':{...} and "HBinfo"; its version has no
//         "VERSION" and writes the MAC in colon form
//
// Files are read once, on first use.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const REPO_ROOT = fileURLToPath(new URL('../../../../', import.meta.url));

export function recordingsDir() {
  const shared = process.env.VETRA_SHARED_FIXTURES ?? path.join(REPO_ROOT, '..', 'shared', 'fixtures');
  return path.join(shared, 'avalon');
}

const read = (name) => readFileSync(path.join(recordingsDir(), name), 'utf8');
const readJson = (name) => JSON.parse(read(name));

// "key=value,key=value" of the API's text form; values hold no commas except the last one's.
function textFormSection(line) {
  const members = {};
  for (const pair of line.split(',')) {
    const at = pair.indexOf('=');
    if (at > 0) members[pair.slice(0, at)] = pair.slice(at + 1);
  }
  return members;
}

// The firmware version inside a status text's Ver[...], e.g. 1066-19101244_fe411a8_71edeca.
function versionOfStatus(text) {
  const ver = /Ver\[([^\]]*)\]/.exec(text)?.[1] ?? '';
  return /(\d{8}_[0-9a-f]+_[0-9a-f]+)$/.exec(ver)?.[1] ?? ver;
}

function statusTextOf(reply) {
  return reply.STATS[0]['MM ID0'] ?? reply.STATS[0]['MM ID0:Summary'];
}

function layout1566() {
  return {
    version: readJson('avalon1566_version.json'),
    pools: readJson('avalon1566_pools.json'),
    estats: readJson('avalon1566_estats.json'),
  };
}

function layout1246(base) {
  const estats = readJson('avalon1246_stats.json');
  const version = structuredClone(base.version);
  Object.assign(version.VERSION[0], { PROD: 'AvalonMiner 1246', MODEL: '1246', VERSION: versionOfStatus(statusTextOf(estats)) });
  return { version, pools: base.pools, estats };
}

function layout1066(base) {
  const [, statsLine] = read('avalon1066_estats.txt').trim().split('|');
  const statusText = statsLine.slice(statsLine.indexOf('MM ID0=') + 'MM ID0='.length, statsLine.indexOf(',MM Count='));
  const estats = structuredClone(base.estats);
  const fields = textFormSection(statsLine.slice(0, statsLine.indexOf(',MM ID0=')));
  Object.assign(estats.STATS[0], { ID: fields.ID, Elapsed: Number(fields.Elapsed), 'MM ID0': statusText });
  const [statusLine, versionLine] = read('a10xx_version.txt').trim().split('|');
  const status = textFormSection(statusLine);
  const { VERSION: _label, ...versionFields } = textFormSection(versionLine.trim().replace(/^VERSION,/, 'VERSION=,'));
  const version = {
    STATUS: [{ STATUS: status.STATUS, When: Number(status.When), Code: Number(status.Code), Msg: status.Msg, Description: status.Description }],
    VERSION: [{ ...versionFields, PROD: 'AvalonMiner 1066', MODEL: '1066', VERSION: versionOfStatus(statusText) }],
    id: 1,
  };
  return { version, pools: base.pools, estats };
}

function layoutQ() {
  return {
    version: readJson('avalonq_version.json'),
    pools: readJson('avalonq_pools.json'),
    estats: readJson('avalonq_stats.json'),
  };
}

let loaded = null;

export function recordedLayouts() {
  if (!loaded) {
    const base = layout1566();
    loaded = { 1566: base, 1246: layout1246(base), 1066: layout1066(base), q: layoutQ() };
  }
  return loaded;
}
