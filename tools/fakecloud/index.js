// A fake of the cloud service the agent reports to: its REST API, its Centrifugo real-time
// server and a control interface that lets tests script it. See README.md.
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { randomBytes } from 'node:crypto';
import { rm } from 'node:fs/promises';
import { Store } from './lib/store.js';
import { EventLog } from './lib/event-log.js';
import { Faults } from './lib/faults.js';
import { signJwt } from './lib/jwt.js';
import { deviceCaps, publishChannel, commandChannel } from './lib/channels.js';
import { createRestHandler } from './lib/rest.js';
import { createControlHandler } from './lib/control.js';
import { RealtimeHub } from './lib/realtime/hub.js';
import { makeTestCertificates } from './lib/tls.js';
import { sendJson } from './lib/http-util.js';

export { DEFAULT_MINER_TYPES } from './lib/catalogue.js';
export { publishChannel, commandChannel } from './lib/channels.js';

const DEFAULT_SETTINGS = Object.freeze({
    pingInterval: 25, // seconds, announced in the v2 connect reply
    pongTimeoutMs: 8000, // a v2 client that does not answer a ping in time is closed ("no pong")
    tokenTtl: 0, // seconds a new device token lives; 0: no "exp" claim
    staleCloseDelayMs: 10000, // a connection that sends no connect in time is closed ("stale")
    expiredCloseDelayMs: 25000, // grace after a connection token's expiry before closing, as real servers give
    maxMessageBytes: 16 * 1024 * 1024,
});
const SETTING_NAMES = Object.keys(DEFAULT_SETTINGS);

function tokenMap(tokens) {
    if (!tokens) return {};
    if (Array.isArray(tokens)) return Object.fromEntries(tokens.map((t) => (Array.isArray(t) ? t : [t.token, t.workspace])));
    return { ...tokens };
}

export function validateSettings(changes) {
    for (const [name, value] of Object.entries(changes)) {
        if (!SETTING_NAMES.includes(name)) throw new Error(`unknown setting ${name}`);
        if (!(Number.isFinite(value) && value >= 0)) throw new Error(`setting ${name} must be a non-negative number`);
    }
    if (changes.pingInterval !== undefined && !Number.isInteger(changes.pingInterval)) {
        throw new Error('setting pingInterval must be whole seconds');
    }
}

function listen(server, port, host) {
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, host, () => {
            server.off('error', reject);
            resolve(server.address().port);
        });
    });
}

// options: port (0 = any free one), host ("127.0.0.1"), tls (false), tlsDir, tokens
// ({token: workspace} or [[token, workspace]]), minerTypes, secret, protocols ("both", "v1" or
// "v2": the real-time protocols served), and any setting above.
export async function startFakeCloud(options = {}) {
    const initialSettings = { ...DEFAULT_SETTINGS };
    for (const name of SETTING_NAMES) if (options[name] !== undefined) initialSettings[name] = options[name];
    validateSettings(initialSettings);
    const settings = { ...initialSettings };
    const secret = options.secret ?? randomBytes(32).toString('hex');
    const host = options.host ?? '127.0.0.1';
    const store = new Store({ tokens: tokenMap(options.tokens), minerTypes: options.minerTypes });
    const log = new EventLog();
    const faults = new Faults();
    const protocols = options.protocols ?? 'both';
    if (!['both', 'v1', 'v2'].includes(protocols)) throw new Error(`protocols must be both, v1 or v2, got "${protocols}"`);
    const hub = new RealtimeHub({ settings, faults, log, secret, protocols });
    const certificates = options.tls ? await makeTestCertificates(options.tlsDir) : null;

    function issueDeviceToken(deviceId, apiToken, { ttl = settings.tokenTtl, caps } = {}) {
        const now = Math.floor(Date.now() / 1000);
        const claims = { sub: String(deviceId), iat: now };
        if (ttl > 0) claims.exp = now + ttl;
        claims.caps = caps ?? deviceCaps(apiToken, deviceId);
        return signJwt(claims, secret);
    }

    function channelsOf(deviceId) {
        const miner = store.miner(deviceId);
        if (!miner) throw new Error(`no miner ${deviceId}`);
        return { publish: publishChannel(miner.apiToken), command: commandChannel(miner.apiToken, miner.id) };
    }

    // data: any JSON value, or raw: a JSON text sent byte for byte. wait: ms to wait for a subscriber.
    async function publish(channel, { data, raw, wait = 0 } = {}) {
        const text = raw ?? JSON.stringify(data);
        JSON.parse(text); // publication data travels embedded in JSON frames
        if (wait > 0 && hub.subscriberCount(channel) === 0) {
            await log.waitFor('subscribe', { channel }, { since: log.lastSeq, timeoutMs: wait });
        }
        const delivered = await hub.broadcast(channel, text);
        log.add('push', { channel, data: JSON.parse(text), raw: text, delivered });
        return delivered;
    }

    const api = {
        secret,
        store,
        log,
        addToken: (token, workspace) => store.addToken(token, workspace),
        removeToken: (token) => store.removeToken(token),
        tokens: () => Object.fromEntries(store.tokens),
        setMinerTypes: (types) => store.setMinerTypes(types),
        minerTypes: () => store.minerTypes.map((t) => ({ ...t })),
        miners: () => [...store.miners.values()].map((m) => ({ ...m })),
        miner: (id) => (store.miner(id) ? { ...store.miner(id) } : undefined),
        reports: (deviceId) => store.reportsOf(deviceId),
        events: (kind, filter, since) => log.list(kind, filter, since),
        requests: (filter) => log.list('request', filter),
        publications: (filter) => log.list('publication', filter),
        pushes: (filter) => log.list('push', filter),
        waitFor: (kind, filter, opts) => log.waitFor(kind, filter, opts),
        issueDeviceToken,
        channelsOf,
        publish,
        async pushCommand(deviceId, command, opts = {}) {
            const data = opts.raw === undefined ? command : undefined;
            return publish(channelsOf(deviceId).command, { ...opts, data });
        },
        connections: () => hub.connections(),
        disconnect: (filter = {}, how = {}) => hub.disconnect(filter, how),
        addFault: (rule) => faults.add(rule),
        removeFault: (id) => faults.remove(id),
        clearFaults: () => faults.clear(),
        faults: () => faults.list(),
        settings: () => ({ ...settings }),
        updateSettings(changes) {
            validateSettings(changes);
            Object.assign(settings, changes);
            return { ...settings };
        },
        setPingInterval: (seconds) => api.updateSettings({ pingInterval: seconds }),
        setTokenTtl: (seconds) => api.updateSettings({ tokenTtl: seconds }),
        reset() {
            hub.disconnect({}, { name: 'shutdown' });
            store.reset();
            log.clear();
            faults.clear();
            Object.assign(settings, initialSettings);
        },
    };

    const handleRest = createRestHandler({ store, log, faults, issueDeviceToken });
    const handleControl = createControlHandler(api);
    const onRequest = async (req, res) => {
        const url = new URL(req.url, 'http://fakecloud');
        try {
            if (url.pathname.startsWith('/api/')) await handleRest(req, res, url);
            else if (url.pathname === '/control' || url.pathname.startsWith('/control/')) await handleControl(req, res, url);
            else sendJson(res, 404, { message: 'Not found.' });
        } catch (error) {
            if (!res.headersSent) sendJson(res, error.status ?? 500, { message: error.message });
        }
    };
    const server = certificates
        ? createHttpsServer({ key: certificates.key, cert: certificates.cert }, onRequest)
        : createHttpServer(onRequest);
    server.on('upgrade', (req, socket, head) => {
        const url = new URL(req.url, 'http://fakecloud');
        if (url.pathname === '/connection/websocket') {
            hub.handleUpgrade(req, socket, head, url).catch(() => socket.destroy());
        } else {
            socket.end('HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
        }
    });
    server.on('clientError', (error, socket) => socket.destroy());

    const port = await listen(server, options.port ?? 0, host);
    const scheme = certificates ? 'https' : 'http';
    const urlHost = host.includes(':') ? `[${host}]` : host;
    let closed = false;
    return Object.assign(api, {
        host,
        port,
        restUrl: `${scheme}://${urlHost}:${port}`,
        realtimeUrl: `${certificates ? 'wss' : 'ws'}://${urlHost}:${port}/connection/websocket`,
        controlUrl: `${scheme}://${urlHost}:${port}/control`,
        caFile: certificates?.caFile ?? null,
        ca: certificates?.ca ?? null,
        async close() {
            if (closed) return;
            closed = true;
            await hub.close();
            log.cancelWaiters();
            await new Promise((resolve) => {
                server.close(() => resolve());
                server.closeAllConnections();
            });
            if (certificates && !options.tlsDir) await rm(certificates.dir, { recursive: true, force: true });
        },
    });
}
