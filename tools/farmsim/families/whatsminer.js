// Whatsminer (MicroBT) firmware: the family module the farm plays for "whatsminer" miners. API 2
// on TCP 4028 for every model (one request per connection, sealed writes); API 3 on TCP 4433
// (length-prefixed JSON) for firmware from 2024-11-01 on, served by the family's own listener in
// the "web" slot. The generic faults of that slot apply to 4433.
import { handleApi } from './whatsminer/api2.js';
import { createFramedServer } from './whatsminer/framed-server.js';
import { DEFAULT_MODELS, MODEL_NAMES } from './whatsminer/models.js';
import { createState, patchState } from './whatsminer/state.js';

export default {
  name: 'whatsminer',
  ports: { api: 4028, web: 4433 },
  webAuth: null,
  realm: null,
  models: MODEL_NAMES,
  defaultModels: DEFAULT_MODELS,
  replayNames: { api: ['summary', 'devs', 'pools', 'devdetails', 'get_version', 'get_miner_info', 'get_psu', 'status'], web: {} },
  logs404Paths: [],
  createState,
  patch: patchState,
  handleApi,
  // The miner closes a connection that sends no request within 10 seconds.
  apiIdleCloseMs: 10000,
  listeners: { web: createFramedServer },
  // Writes may reboot the miner or move it to another address.
  reconcileAfterApi: true,
  isApiUp: () => true,
  isWebUp: (state) => state.api === 3,
  describe: (state) => ({ model: state.model, mac: state.mac }),
  // As a farm runs them: the admin password changed and the API's writes switched on.
  demoSpec: { password: 'wm_demo1', writesEnabled: true },
};
