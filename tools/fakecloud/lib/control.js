// The HTTP form of the control interface, under /control (see README.md for the table).
import { readBody, sendJson } from './http-util.js';

const RESERVED_QUERY = new Set(['kind', 'since', 'count', 'wait']);
const EVENT_ALIASES = { reports: 'report', publications: 'publication', requests: 'request', pushes: 'push' };

class ControlError extends Error {
    constructor(status, message) {
        super(message);
        this.status = status;
    }
}

function parseBody(text) {
    if (text.trim() === '') return {};
    try {
        return JSON.parse(text);
    } catch {
        throw new ControlError(400, 'body is not JSON');
    }
}

function required(value, name) {
    if (value === undefined || value === null || value === '') throw new ControlError(400, `${name} is required`);
    return value;
}

async function queryEvents(api, kind, searchParams) {
    const filter = {};
    for (const [key, value] of searchParams) if (!RESERVED_QUERY.has(key)) filter[key] = value;
    const since = Number(searchParams.get('since') ?? 0);
    const count = Number(searchParams.get('count') ?? 1);
    const wait = Number(searchParams.get('wait') ?? 0);
    let timedOut = false;
    if (wait > 0) {
        try {
            await api.waitFor(kind, filter, { since, count, timeoutMs: wait });
        } catch {
            timedOut = true;
        }
    }
    return { events: api.events(kind, filter, since), lastSeq: api.log.lastSeq, timedOut };
}

export function createControlHandler(api) {
    const routes = [
        ['GET', /^$/, () => ({
            restUrl: api.restUrl,
            realtimeUrl: api.realtimeUrl,
            caFile: api.caFile,
            settings: api.settings(),
            miners: api.miners().length,
            connections: api.connections().length,
        })],
        ['GET', /^\/tokens$/, () => api.tokens()],
        ['POST', /^\/tokens$/, (body) => {
            api.addToken(required(body.token, 'token'), body.workspace ?? '');
            return api.tokens();
        }],
        ['DELETE', /^\/tokens\/(.+)$/, (body, [token]) => ({ removed: api.removeToken(decodeURIComponent(token)) })],
        ['GET', /^\/miner-types$/, () => api.minerTypes()],
        ['PUT', /^\/miner-types$/, (body) => {
            if (!Array.isArray(body)) throw new ControlError(400, 'miner types must be a list');
            api.setMinerTypes(body);
            return api.minerTypes();
        }],
        ['GET', /^\/miners$/, () => api.miners()],
        ['GET', /^\/miners\/(\d+)$/, (body, [id]) => {
            const miner = api.miner(id);
            if (!miner) throw new ControlError(404, `no miner ${id}`);
            return { ...miner, reports: api.reports(id) };
        }],
        ['POST', /^\/device-tokens$/, (body) => {
            const deviceId = required(body.deviceId, 'deviceId');
            const apiToken = body.apiToken ?? api.miner(deviceId)?.apiToken;
            required(apiToken, 'apiToken (or a known deviceId)');
            return { token: api.issueDeviceToken(deviceId, apiToken, { ttl: body.ttl, caps: body.caps }) };
        }],
        ['GET', /^\/(events|reports|publications|requests|pushes)$/, (body, [which], url) =>
            queryEvents(api, which === 'events' ? (url.searchParams.get('kind') ?? undefined) : EVENT_ALIASES[which], url.searchParams)],
        ['GET', /^\/connections$/, () => api.connections()],
        ['POST', /^\/commands$/, async (body) => {
            const options = { wait: body.wait ?? 0, raw: body.raw };
            if (body.channel) return { delivered: await api.publish(body.channel, { ...options, data: body.data }) };
            const deviceId = required(body.deviceId, 'deviceId or channel');
            if (!api.miner(deviceId)) throw new ControlError(404, `no miner ${deviceId}`);
            const command = body.data ?? { action: required(body.action, 'action'), config: body.config ?? {} };
            return { delivered: await api.pushCommand(deviceId, command, options) };
        }],
        ['POST', /^\/disconnect$/, (body) => ({
            closed: api.disconnect(
                { client: body.client, deviceId: body.deviceId, channel: body.channel },
                { code: body.code, reason: body.reason, reconnect: body.reconnect, name: body.name },
            ),
        })],
        ['GET', /^\/faults$/, () => api.faults()],
        ['POST', /^\/faults$/, (body) => ({ id: api.addFault(body) })],
        ['DELETE', /^\/faults$/, () => {
            api.clearFaults();
            return { cleared: true };
        }],
        ['DELETE', /^\/faults\/(\d+)$/, (body, [id]) => ({ removed: api.removeFault(id) })],
        ['GET', /^\/settings$/, () => api.settings()],
        ['PATCH', /^\/settings$/, (body) => api.updateSettings(body)],
        ['POST', /^\/reset$/, () => {
            api.reset();
            return { reset: true };
        }],
    ];

    return async function handleControl(req, res, url) {
        const subPath = url.pathname.slice('/control'.length).replace(/\/$/, '');
        const body = parseBody(await readBody(req));
        let pathFound = false;
        for (const [method, pattern, handler] of routes) {
            const match = pattern.exec(subPath);
            if (!match) continue;
            pathFound = true;
            if (method !== req.method) continue;
            try {
                sendJson(res, 200, (await handler(body, match.slice(1), url)) ?? {});
            } catch (error) {
                const status = error instanceof ControlError ? error.status : 400;
                sendJson(res, status, { error: error.message });
            }
            return;
        }
        sendJson(res, pathFound ? 405 : 404, { error: pathFound ? 'method not allowed' : 'no such control route' });
    };
}
