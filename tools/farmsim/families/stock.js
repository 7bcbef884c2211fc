// Stock Antminer firmware: the family module the farm plays for "stock" miners.
// Miner API on 4028 (cgminer-style JSON), web interface on 80 behind HTTP Digest.
import { createState, patchState } from './stock/state.js';
import { handleApi } from './stock/api.js';
import { handleWeb, LOG_PAGES_FIRST_TRIED } from './stock/web.js';
import { DEFAULT_MODELS, MODEL_NAMES } from './stock/models.js';

export default {
  name: 'stock',
  ports: { api: 4028, web: 80 },
  webAuth: 'digest',
  realm: 'antMiner Configuration',
  models: MODEL_NAMES,
  defaultModels: DEFAULT_MODELS,
  // Reply names in recording file names, and what each one answers.
  replayNames: {
    api: ['version', 'stats', 'summary', 'pools', 'devs', 'estats', 'config', 'devdetails'],
    web: {
      get_system_info: '/cgi-bin/get_system_info.cgi',
      get_network_info: '/cgi-bin/get_network_info.cgi',
      get_miner_conf: '/cgi-bin/get_miner_conf.cgi',
      get_kernel_log: '/cgi-bin/get_kernel_log.cgi',
      get_system_log: '/cgi-bin/get_system_log.cgi',
      stats_cgi: '/cgi-bin/stats.cgi',
      summary_cgi: '/cgi-bin/summary.cgi',
      pools_cgi: '/cgi-bin/pools.cgi',
      warning_cgi: '/cgi-bin/warning.cgi',
    },
  },
  // The pages the "logs404" fault hides, so clients fall back to log.cgi and hlog.cgi.
  logs404Paths: LOG_PAGES_FIRST_TRIED,
  createState,
  patch: patchState,
  handleApi,
  handleWeb,
  // The API belongs to the mining program: stopping the program closes port 4028.
  isApiUp: (state) => state.minerProcess === 'running',
  describe: (state) => ({ model: state.model, mac: state.mac }),
};
