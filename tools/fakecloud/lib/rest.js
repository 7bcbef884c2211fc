// The cloud's REST API as the agent calls it: five endpoints under /api/v1, authorised by the
// "X-API-TOKEN" header, JSON in and out.
import { readBody, sendJson, parseJsonObject } from './http-util.js';
import { sleep } from './faults.js';

const UNAUTHENTICATED = { message: 'Unauthenticated.' };
const MINER_NOT_FOUND = { message: 'Miner not found.' };

const ROUTES = [
    { endpoint: 'check-token', method: 'GET', pattern: /^\/api\/v1\/auth\/hub\/check-token$/ },
    { endpoint: 'miner-types', method: 'GET', pattern: /^\/api\/v1\/miner-types$/ },
    { endpoint: 'create', method: 'POST', pattern: /^\/api\/v1\/miners\/create\/([^/]+)$/ },
    { endpoint: 'update', method: 'PATCH', pattern: /^\/api\/v1\/miners\/update\/(\d+)$/ },
    { endpoint: 'destroy', method: 'DELETE', pattern: /^\/api\/v1\/miners\/destroy\/(\d+)$/ },
];

function route(method, path) {
    let pathMatched = false;
    for (const r of ROUTES) {
        const m = r.pattern.exec(path);
        if (!m) continue;
        pathMatched = true;
        if (r.method === method) return { endpoint: r.endpoint, param: m[1] };
    }
    return { endpoint: pathMatched ? 'method-not-allowed' : 'not-found' };
}

function safeDecode(text) {
    try {
        return decodeURIComponent(text);
    } catch {
        return undefined;
    }
}

function validation(field, message) {
    return { status: 422, body: { message, errors: { [field]: [message] } } };
}

export function createRestHandler({ store, log, faults, issueDeviceToken }) {
    function authorised(apiToken) {
        return apiToken !== undefined && store.workspaceOf(apiToken) !== undefined;
    }

    function ownedMiner(apiToken, id) {
        const miner = store.miner(id);
        return miner && !miner.destroyed && miner.apiToken === apiToken ? miner : undefined;
    }

    const handlers = {
        'check-token': ({ apiToken }) =>
            authorised(apiToken)
                ? {
                      status: 200,
                      body: { message: 'Authorization successful.', workspace_name: store.workspaceOf(apiToken) },
                  }
                : { status: 401, body: UNAUTHENTICATED },

        'miner-types': () => ({ status: 200, body: store.minerTypes }),

        create: ({ apiToken, param, text }) => {
            if (!authorised(apiToken)) return { status: 401, body: UNAUTHENTICATED };
            const typeCode = safeDecode(param);
            if (typeCode === undefined || !store.findMinerType(typeCode)) return validation('type_code', 'The selected type code is invalid.');
            const payload = parseJsonObject(text);
            if (!payload) return validation('body', 'The request body must be a JSON object.');
            const duplicate = store.findActiveDuplicate(apiToken, payload.mac);
            if (duplicate) {
                // The refusal names the miner the token already has, so that a hub which lost
                // the first answer can take it over.
                const refusal = validation('mac', 'A miner with this MAC address is already registered.');
                Object.assign(refusal.body, { id: duplicate.id, token: duplicate.deviceToken });
                return refusal;
            }
            const miner = store.createMiner({ apiToken, typeCode, payload });
            miner.deviceToken = issueDeviceToken(miner.id, apiToken);
            log.add('miner-created', { deviceId: miner.id, apiToken, typeCode, mac: miner.mac });
            return { status: 201, body: { id: miner.id, token: miner.deviceToken, message: 'Miner created.' } };
        },

        update: ({ apiToken, param, text }) => {
            if (!authorised(apiToken)) return { status: 401, body: UNAUTHENTICATED };
            const miner = ownedMiner(apiToken, param);
            if (!miner) return { status: 404, body: MINER_NOT_FOUND };
            const payload = parseJsonObject(text);
            if (!payload) return validation('body', 'The request body must be a JSON object.');
            const count = store.addReport(miner.id, payload);
            log.add('report', { deviceId: miner.id, apiToken, count, body: payload, raw: text });
            return { status: 200, body: { message: 'Miner state updated.' } };
        },

        destroy: ({ apiToken, param }) => {
            if (!authorised(apiToken)) return { status: 401, body: UNAUTHENTICATED };
            const miner = ownedMiner(apiToken, param);
            if (!miner) return { status: 404, body: MINER_NOT_FOUND };
            store.destroyMiner(miner.id);
            log.add('miner-destroyed', { deviceId: miner.id, apiToken });
            return { status: 200, body: { message: 'Miner deleted.' } };
        },

        'method-not-allowed': () => ({ status: 405, body: { message: 'Method not allowed.' } }),
        'not-found': () => ({ status: 404, body: { message: 'Not found.' } }),
    };

    // Which connection a request came on (numbered as first seen), and how many were being
    // handled when it arrived, itself included: what tells a client's connection reuse and its
    // requests at once.
    const connections = new WeakMap();
    let nextConnection = 1;
    let handling = 0;

    // Handles every request under /api/; the caller routes by prefix.
    return async function handleRest(req, res, url) {
        handling += 1;
        try {
            await answerRest(req, res, url, handling);
        } finally {
            handling -= 1;
        }
    };

    async function answerRest(req, res, url, inFlight) {
        const method = req.method;
        const path = url.pathname;
        const header = req.headers['x-api-token'];
        const apiToken = Array.isArray(header) ? header[0] : header;
        const { endpoint, param } = route(method, path);
        if (!connections.has(req.socket)) connections.set(req.socket, nextConnection++);
        const connection = connections.get(req.socket);
        const text = await readBody(req);
        const record = (status, dropped = false) =>
            log.add('request', { method, path, endpoint, apiToken: apiToken ?? null, body: text, status, dropped, connection, inFlight });

        const fault = faults.take('rest', { endpoint, method, path });
        if (fault?.delayMs) await sleep(Number(fault.delayMs));
        if (fault?.drop) {
            record(null, true);
            req.socket.destroy();
            return;
        }
        const result = fault?.status
            ? { status: fault.status, body: fault.body ?? { message: 'Injected failure.' }, headers: fault.headers }
            : handlers[endpoint]({ apiToken, param, text });
        if (fault?.dropAnswer) {
            // Handled (a miner is registered), but the answer never leaves.
            record(result.status, true);
            req.socket.destroy();
            return;
        }
        record(result.status);
        sendJson(res, result.status, result.body, result.headers);
    }
}
