// The real-time server at /connection/websocket: accepts WebSocket upgrades, picks the protocol
// per connection, tracks sessions and channel subscribers, and publishes from the server side.
import { STATUS_CODES } from 'node:http';
import { WebSocketServer } from 'ws';
import { sleep } from '../faults.js';
import { Session } from './session.js';
import { checkCloseFrame } from './codes.js';

function writeHttpRefusal(socket, status, body) {
    const text = typeof body === 'string' ? body : JSON.stringify(body ?? { message: STATUS_CODES[status] });
    socket.end(
        `HTTP/1.1 ${status} ${STATUS_CODES[status] ?? 'Error'}\r\n` +
            'Content-Type: application/json\r\n' +
            `Content-Length: ${Buffer.byteLength(text)}\r\n` +
            'Connection: close\r\n\r\n' +
            text,
    );
}

function requestedProtocol(url) {
    const version = url.searchParams.get('cf_protocol_version');
    return version === 'v1' || version === 'v2' ? version : null;
}

export class RealtimeHub {
    #wss;
    #sessions = new Set();
    #channels = new Map();
    #pendingUpgrades = new Set();
    #closed = false;

    // protocols: "both" (chosen per connection), or "v1" / "v2" alone, as a server of one
    // generation speaks whatever the client asks for.
    constructor({ settings, faults, log, secret, protocols = 'both' }) {
        this.settings = settings;
        this.protocols = protocols;
        this.faults = faults;
        this.log = log;
        this.secret = secret;
        this.#wss = new WebSocketServer({ noServer: true, maxPayload: settings.maxMessageBytes });
    }

    async handleUpgrade(req, socket, head, url) {
        socket.on('error', () => {});
        const protocol = this.protocols === 'both' ? requestedProtocol(url) : this.protocols;
        const offered = String(req.headers['sec-websocket-protocol'] ?? '');
        if (url.searchParams.get('cf_protocol') === 'protobuf' || offered.includes('centrifuge-protobuf')) {
            writeHttpRefusal(socket, 400, { message: 'only the JSON protocol is served' });
            return;
        }
        const fault = this.faults.take('realtime', { command: 'upgrade', protocol });
        if (fault?.delayMs) {
            this.#pendingUpgrades.add(socket);
            await sleep(Number(fault.delayMs));
            this.#pendingUpgrades.delete(socket);
        }
        if (fault?.drop || this.#closed) {
            socket.destroy();
            return;
        }
        if (fault?.status) {
            writeHttpRefusal(socket, fault.status, fault.body);
            return;
        }
        if (socket.destroyed) return;
        // Over TLS: whether the client resumed an earlier TLS session.
        const tlsResumed = typeof socket.isSessionReused === 'function' ? socket.isSessionReused() : null;
        this.#wss.handleUpgrade(req, socket, head, (ws) => {
            this.#sessions.add(new Session(this, ws, protocol, { tlsResumed }));
        });
    }

    subscribe(session, channel) {
        if (!this.#channels.has(channel)) this.#channels.set(channel, new Set());
        this.#channels.get(channel).add(session);
    }

    unsubscribe(session, channel) {
        const subscribers = this.#channels.get(channel);
        subscribers?.delete(session);
        if (subscribers?.size === 0) this.#channels.delete(channel);
    }

    forget(session) {
        this.#sessions.delete(session);
        for (const channel of session.subscriptions) this.unsubscribe(session, channel);
    }

    subscriberCount(channel) {
        return this.#channels.get(channel)?.size ?? 0;
    }

    // Sends raw JSON data to every subscriber of the channel; resolves with how many got it.
    async broadcast(channel, rawData) {
        const subscribers = [...(this.#channels.get(channel) ?? [])];
        const delivered = await Promise.all(subscribers.map((s) => s.deliver(channel, rawData)));
        return delivered.filter(Boolean).length;
    }

    connections() {
        return [...this.#sessions].map((s) => s.describe());
    }

    // Closes the sessions matching {client, deviceId, channel}; resolves with how many.
    disconnect(filter, { code, reason = '', reconnect, name }) {
        if (code !== undefined) checkCloseFrame(code, reason);
        const chosen = [...this.#sessions].filter(
            (s) =>
                (filter.client === undefined || s.client === filter.client) &&
                (filter.deviceId === undefined || s.deviceId === String(filter.deviceId)) &&
                (filter.channel === undefined || s.subscriptions.has(filter.channel)),
        );
        for (const session of chosen) {
            if (code === undefined) session.disconnectNamed(name ?? 'forceNoReconnect');
            else session.disconnect({ code, reason, reconnect });
        }
        return chosen.length;
    }

    async close() {
        this.#closed = true;
        for (const socket of this.#pendingUpgrades) socket.destroy();
        const sessions = [...this.#sessions];
        for (const session of sessions) session.disconnectNamed('shutdown');
        await sleep(sessions.length ? 100 : 0);
        for (const client of this.#wss.clients) client.terminate();
        for (const session of sessions) session.terminate();
        await new Promise((resolve) => this.#wss.close(() => resolve()));
    }
}
