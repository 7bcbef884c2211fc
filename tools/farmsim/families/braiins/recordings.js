// The recorded Braiins OS answers a simulated miner starts from, and the schema its GraphQL API
// checks requests against: read from the real recordings beside the repository
// (../shared/fixtures/braiins, or $VETRA_SHARED_FIXTURES/braiins), never copied.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));

// Firmware releases the farm plays, by the recorded set that holds their answers. From 25.07 on
// the recordings are the REST API's answers.
export const FIRMWARES = {
  '22.08': 'bos_22.08-plus_s9',
  '24.09': 'bos_24.09-plus',
  '25.03': 'bos_25.03-plus',
  '25.05': 'bos_25.05-plus',
  '25.07': 'bos_25.07_rest',
};
export const REST_FIRMWARES = new Set(['25.07']);
// The REST answers recorded from 25.07, by the path under /api/v1/ that gave them.
const REST_ANSWERS = {
  version: 'version',
  details: 'miner_details',
  stats: 'miner_stats',
  hashboards: 'miner_hw_hashboards',
  errors: 'miner_errors',
  cooling: 'cooling_state',
  pools: 'pools',
  network: 'network',
  tunerState: 'performance_tuner_state',
  configuration: 'configuration_miner',
  locate: 'actions_locate',
};
// The cgminer-API extensions (fans, tuner status) are recorded once, on BOSminer+ 0.2.0.
const API_SET = 'bosminer-plus_0.2.0_s9';
const SCHEMA = 'bos_24.09_schema.graphql';

export function recordingsDirectory() {
  const shared = process.env.VETRA_SHARED_FIXTURES ?? path.join(HERE, '..', '..', '..', '..', '..', 'shared', 'fixtures');
  return path.join(shared, 'braiins');
}

function read(name) {
  const file = path.join(recordingsDirectory(), name);
  if (!existsSync(file)) {
    throw new Error(`Braiins OS miners play the recorded answers in ${recordingsDirectory()}, and ${name} is not there`);
  }
  return readFileSync(file, 'utf8');
}

// { version, boards, system, pools, tuning, netConf, fans, tunerstatus }: parsed answers; for a
// REST release { rest: {version, details, ...}, fans, tunerstatus }.
export function recordedAnswers(firmware) {
  const set = FIRMWARES[firmware];
  if (!set) throw new Error(`unknown Braiins OS firmware ${firmware}; known: ${Object.keys(FIRMWARES).join(', ')}`);
  const answer = (name) => JSON.parse(read(`${set}_${name}.json`));
  const apiReply = (name) => JSON.parse(read(`${API_SET}_${name}.json`));
  if (REST_FIRMWARES.has(firmware)) {
    const rest = Object.fromEntries(Object.entries(REST_ANSWERS).map(([key, name]) => [key, answer(name)]));
    return { rest, fans: apiReply('fans'), tunerstatus: apiReply('tunerstatus') };
  }
  return {
    version: answer('version'),
    boards: answer('gql_boards'),
    system: answer('gql_system'),
    pools: answer('gql_pools'),
    tuning: answer('gql_tuning'),
    netConf: answer('web_net_conf'),
    fans: apiReply('fans'),
    tunerstatus: apiReply('tunerstatus'),
  };
}

export function schemaText() {
  return read(SCHEMA);
}
