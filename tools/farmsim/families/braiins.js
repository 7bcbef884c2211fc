// Braiins OS firmware: the family module the farm plays for "braiins" miners. Miner API on
// 4028 (cgminer-style JSON, "BOSer" in "version"), GraphQL API at POST /graphql on port 80
// behind a cookie login, and from 25.07 on the REST API at /api/v1/ behind a token login.
import { handleApi } from './braiins/api.js';
import { handleGraphql } from './braiins/graphql-api.js';
import { handleRest } from './braiins/rest-api.js';
import { createState, DEFAULT_MODELS, MODELS, patchState } from './braiins/state.js';
import { errorPage } from '../lib/web-server.js';

export default {
  name: 'braiins',
  ports: { api: 4028, web: 80 },
  webAuth: null,
  models: MODELS,
  defaultModels: DEFAULT_MODELS,
  replayNames: { api: ['version', 'fans', 'summary', 'tunerstatus', 'pools'], web: {} },
  logs404Paths: [],
  createState,
  patch: patchState,
  handleApi,
  handleWeb(state, request, clock) {
    if (request.path === '/graphql') return handleGraphql(state, request, clock);
    if (state.servesRest && request.path.startsWith('/api/v1/')) return handleRest(state, request, clock);
    return { status: 404, body: errorPage(404) };
  },
  isApiUp: () => true,
  describe: (state) => ({ model: state.model, mac: state.mac }),
};
