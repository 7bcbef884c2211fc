// Canaan Avalon firmware: the family module the farm plays for "avalon" miners. Miner API on
// 4028 (one connection at a time, as the firmware's API is single-threaded) answering from the
// replies recorded from real Avalons; web interface on 80 with two unauthenticated forms and
// the log page behind HTTP Digest.
import { LAYOUTS, MODEL_NAMES, createState, patchState } from './avalon/state.js';
import { handleApi } from './avalon/api.js';
import { GUARDED_PATHS, handleWeb } from './avalon/web.js';

export default {
  name: 'avalon',
  ports: { api: 4028, web: 80 },
  webAuth: 'digest',
  realm: 'Avalon',
  requiresAuth: (path) => GUARDED_PATHS.includes(path),
  singleApiConnection: true,
  models: MODEL_NAMES,
  defaultModels: Object.keys(LAYOUTS),
  replayNames: { api: ['version', 'stats', 'estats', 'pools'], web: { updatecglog: '/updatecglog.cgi' } },
  logs404Paths: ['/updatecglog.cgi'],
  createState,
  patch: patchState,
  handleApi,
  handleWeb,
  isApiUp: () => true,
  describe: (state) => ({ model: state.model, mac: state.mac }),
};
