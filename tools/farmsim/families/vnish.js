// VNish firmware: the family module the farm plays for "vnish" miners. A REST API with
// bearer tokens on port 80 (families/vnish/rest.js), and the mining program's cgminer-style
// API on 4028, which lets scans find the miner.
import { createState, patchState } from './vnish/state.js';
import { handleApi } from './vnish/api.js';
import { handleWeb } from './vnish/rest.js';
import { DEFAULT_MODELS, MODEL_NAMES } from './vnish/models.js';

export default {
  name: 'vnish',
  ports: { api: 4028, web: 80 },
  // The REST API checks its own bearer tokens; the web server asks for nothing.
  webAuth: 'bearer',
  realm: null,
  models: MODEL_NAMES,
  defaultModels: DEFAULT_MODELS,
  replayNames: {
    api: ['version', 'summary'],
    web: {
      info: '/api/v1/info',
      status: '/api/v1/status',
      summary: '/api/v1/summary',
      'perf-summary': '/api/v1/perf-summary',
      settings: '/api/v1/settings',
      chips: '/api/v1/chips',
    },
  },
  logs404Paths: ['/api/v1/logs/miner', '/api/v1/logs/system'],
  createState,
  patch: patchState,
  handleApi,
  handleWeb,
  isApiUp: (state) => state.minerState !== 'shutting-down',
  describe: (state) => ({ model: state.model, mac: state.mac }),
};
