// The farm's control API: JSON over HTTP on 127.0.0.1, for tests and people.
//
//   GET    /                         farm summary and the routes below
//   GET    /families                 families and their known models
//   GET    /miners                   list: id, address, family, model, mac, listening
//   POST   /miners                   add a miner: {address?, family?, model?, mac?, password?, fault?, ...}
//   GET    /miners/:ref              one miner's whole state (:ref is the id or the address)
//   PATCH  /miners/:ref              change state: {model, mac, password, mining, pools, led, fault, ...}
//   DELETE /miners/:ref              remove the miner (its listeners close)
//   POST   /miners/:ref/move         {address}: stop listening on the old address, listen on the new
//   GET    /miners/:ref/requests     request log (?since=<seq> for newer entries only)
//   DELETE /miners/:ref/requests     clear the request log
import http from 'node:http';
import { FAMILIES } from '../families/index.js';
import { FarmError } from './farm.js';

// [method, path with :params, handler(farm, params, body, query)]
const ROUTES = [
  ['GET', '/', (farm) => ({ miners: farm.hosts.size, routes: ROUTES.map(([method, path]) => `${method} ${path}`) })],
  ['GET', '/families', () => Object.fromEntries(Object.entries(FAMILIES).map(([name, f]) => [name, { models: f.models }]))],
  ['GET', '/miners', (farm) => farm.list()],
  ['POST', '/miners', async (farm, _p, body) => [201, await farm.add(body ?? {})]],
  ['GET', '/miners/:ref', (farm, { ref }) => farm.get(ref)],
  ['PATCH', '/miners/:ref', (farm, { ref }, body) => farm.patch(ref, body)],
  ['DELETE', '/miners/:ref', (farm, { ref }) => farm.remove(ref)],
  ['POST', '/miners/:ref/move', (farm, { ref }, body) => farm.move(ref, body?.address)],
  ['GET', '/miners/:ref/requests', (farm, { ref }, _b, query) => farm.requests(ref, { since: Number(query.get('since') ?? 0) })],
  ['DELETE', '/miners/:ref/requests', (farm, { ref }) => {
    farm.clearRequests(ref);
    return { cleared: true };
  }],
].map(([method, path, handler]) => [method, path, handler, new RegExp(`^${path.replace(/:(\w+)/g, '(?<$1>[^/]+)')}$`)]);

function send(res, status, value) {
  const body = JSON.stringify(value, null, 2);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) }).end(body);
}

async function readJson(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  const text = Buffer.concat(chunks).toString('utf8').trim();
  if (text === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    throw new FarmError(400, 'request body is not JSON');
  }
}

export function startControlServer(farm, { port = 9999, host = '127.0.0.1' } = {}) {
  const server = http.createServer(async (req, res) => {
    try {
      const url = new URL(req.url, 'http://control');
      const route = ROUTES.find(([method, , , pattern]) => method === req.method && pattern.test(url.pathname));
      if (!route) {
        const known = ROUTES.some(([, , , pattern]) => pattern.test(url.pathname));
        throw new FarmError(known ? 405 : 404, `no route ${req.method} ${url.pathname}`);
      }
      const [, , handler, pattern] = route;
      const params = Object.fromEntries(Object.entries(pattern.exec(url.pathname).groups ?? {}).map(([k, v]) => [k, decodeURIComponent(v)]));
      const answer = await handler(farm, params, await readJson(req), url.searchParams);
      if (Array.isArray(answer) && typeof answer[0] === 'number') send(res, answer[0], answer[1]);
      else send(res, 200, answer);
    } catch (error) {
      send(res, error.status ?? 500, { error: error.message });
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve(server);
    });
  });
}
