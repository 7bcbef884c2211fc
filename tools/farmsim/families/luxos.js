// LuxOS (LUXminer) firmware: the family module the farm plays for "luxos" miners. Miner API on
// 4028 (cgminer-style JSON, writes inside a login), the log download on 8080 without
// authentication. Replies come from the recorded LuxOS replies in the shared fixtures.
import { createState, patchState } from './luxos/state.js';
import { handleApi } from './luxos/api.js';
import { handleWeb, LOG_PATHS } from './luxos/web.js';

export default {
  name: 'luxos',
  ports: { api: 4028, web: 8080 },
  webAuth: null,
  models: ['Antminer S19k Pro'],
  defaultModels: ['Antminer S19k Pro'],
  replayNames: {
    api: ['version', 'stats', 'summary', 'pools', 'devs', 'config', 'fans', 'power', 'profiles', 'temps'],
    web: {},
  },
  // The "logs404" fault answers the log download with the web server's 404 page.
  logs404Paths: LOG_PATHS,
  createState,
  patch: patchState,
  handleApi,
  handleWeb,
  // Writes go over the API: a netset may move the miner, a reboot takes it away for a while.
  reconcileAfterApi: true,
  isApiUp: () => true,
  describe: (state) => ({ model: state.model, mac: state.mac }),
};
