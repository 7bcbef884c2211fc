// farmsim as a library, for tests that run the farm in their own process:
//
//   import { startFarm } from './tools/farmsim/index.js';
//   const farm = await startFarm({ count: 3, base: '127.0.3.1', controlPort: 0 });
//   farm.list(); await farm.patch('127.0.3.1', { fault: 'silent' }); await farm.close();
import { Farm } from './lib/farm.js';
import { ReplaySource } from './lib/replay.js';
import { startControlServer } from './lib/control-server.js';
import { familyNamed } from './families/index.js';

export { FarmError } from './lib/farm.js';
export { FAMILIES, familyMix } from './families/index.js';

const ADD_BATCH = 64;

// Options: count, family, base, models (list), miners (list of specs added after the
// counted ones), replay (directory), controlPort (null: no control server; 0: any free
// port), requestLogLimit, apiPort and webPort (defaults: the family's real ports).
export async function startFarm(options = {}) {
  const { count = 0, family = 'stock', base = '127.0.0.2', models = null, miners = [], replay = null, controlPort = null } = options;
  const farm = new Farm({
    family,
    base,
    models,
    replay: replay ? new ReplaySource(replay, familyNamed(family).replayNames) : null,
    ports: { ...(options.apiPort !== undefined && { api: options.apiPort }), ...(options.webPort !== undefined && { web: options.webPort }) },
    requestLogLimit: options.requestLogLimit ?? 500,
  });
  try {
    for (let start = 0; start < count; start += ADD_BATCH) {
      const batch = Math.min(ADD_BATCH, count - start);
      await Promise.all(Array.from({ length: batch }, () => farm.add()));
    }
    for (const spec of miners) await farm.add(spec);
    if (controlPort !== null && controlPort !== undefined) {
      const server = await startControlServer(farm, { port: controlPort });
      farm.controlServer = server;
      farm.controlUrl = `http://127.0.0.1:${server.address().port}`;
    }
  } catch (error) {
    await farm.close();
    throw error;
  }
  return farm;
}
