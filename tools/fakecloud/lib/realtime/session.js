// One real-time connection: decodes the client's commands, enforces the connection token and
// channel rights, answers like a Centrifugo server and keeps the link alive with pings.
import { randomUUID } from 'node:crypto';
import { verifyJwt } from '../jwt.js';
import { allowedBy, namespaceOf } from '../channels.js';
import { sleep } from '../faults.js';
import { ERRORS, DISCONNECTS, v1Reconnect } from './codes.js';
import { detectProtocol, decodeCommand, encodeReply, encodeError, encodePublication, SERVER_PING_V2 } from './codec.js';
import { Link } from './link.js';

export const SERVER_VERSION = 'fakecloud';
const KNOWN_NAMESPACES = new Set(['', 'public', 'private']);

const nowSeconds = () => Math.floor(Date.now() / 1000);

export class Session {
    #hub;
    #link;
    #work = Promise.resolve();
    #closeLogged = false;

    constructor(hub, ws, protocol, { tlsResumed = null } = {}) {
        this.#hub = hub;
        this.tlsResumed = tlsResumed;
        this.#link = new Link(ws);
        this.protocol = protocol; // "v1", "v2", or null until the first command shows it
        this.client = randomUUID();
        this.deviceId = null;
        this.caps = [];
        this.connected = false;
        this.closing = false;
        this.connectedAt = null;
        this.expiresAt = null; // seconds since the epoch, from the token's "exp"
        this.subscriptions = new Set();
        ws.on('message', (data) => this.#onMessage(data.toString('utf8')));
        ws.on('close', (code, reason) => this.#onClose(code, reason.toString('utf8')));
        ws.on('error', () => {});
        this.#link.setTimer('stale', hub.settings.staleCloseDelayMs, () => this.disconnectNamed('stale'));
    }

    describe() {
        return {
            client: this.client,
            protocol: this.protocol,
            deviceId: this.deviceId,
            connected: this.connected,
            connectedAt: this.connectedAt,
            expiresAt: this.expiresAt,
            subscriptions: [...this.subscriptions],
        };
    }

    // Sends a publication on a channel this session is subscribed to; false when a fault ate it.
    async deliver(channel, rawData) {
        const fault = this.#fault('push', channel);
        if (fault?.delayMs) await sleep(Number(fault.delayMs));
        if (fault?.drop || this.closing) return false;
        this.#link.send(encodePublication(this.protocol, channel, rawData));
        return true;
    }

    disconnectNamed(name) {
        const [code, reason, reconnect] = DISCONNECTS[name][this.protocol ?? 'v2'];
        this.disconnect({ code, reason, reconnect });
    }

    // Closes the connection with a close code; v1 clients get the reason as a JSON advice.
    disconnect({ code, reason = '', reconnect }) {
        if (this.closing) return;
        this.closing = true;
        const closeReason =
            this.protocol === 'v1' ? JSON.stringify({ reason, reconnect: reconnect ?? v1Reconnect(code) }) : reason;
        this.#hub.log.add('disconnect', { by: 'server', client: this.client, deviceId: this.deviceId, code, reason });
        this.#closeLogged = true;
        this.#cleanup();
        this.#link.close(code, closeReason);
    }

    terminate() {
        this.closing = true;
        this.#cleanup();
        this.#link.terminate();
    }

    #onMessage(text) {
        this.#link.clearTimer('pong');
        let frames;
        try {
            frames = text
                .split('\n')
                .filter((line) => line.trim() !== '')
                .map((line) => ({ frame: JSON.parse(line), text: line }));
        } catch {
            this.disconnectNamed('badRequest');
            return;
        }
        for (const { frame, text: line } of frames) {
            this.protocol ??= detectProtocol(frame);
            const command = decodeCommand(this.protocol, frame, line);
            this.#work = this.#work
                .then(() => this.#handle(command))
                .catch((error) => {
                    console.error('fakecloud: command failed:', error);
                    this.disconnect({ code: 3004, reason: 'internal server error', reconnect: true });
                });
        }
    }

    #onClose(code, reason) {
        this.closing = true;
        if (!this.#closeLogged) {
            this.#hub.log.add('disconnect', { by: 'client', client: this.client, deviceId: this.deviceId, code, reason });
            this.#closeLogged = true;
        }
        this.#cleanup();
    }

    #cleanup() {
        this.#link.clearTimers();
        this.#hub.forget(this);
    }

    async #handle(command) {
        if (this.closing || command.type === 'pong') return;
        if (command.type === 'invalid') return this.disconnectNamed('badRequest');
        // The first command must be connect, and only the first.
        const isConnect = command.type === 'connect';
        if (this.connected ? isConnect : !isConnect) return this.disconnectNamed('badRequest');

        const fault = this.#fault(command.type, command.params?.channel);
        if (fault?.delayMs) await sleep(Number(fault.delayMs));
        if (this.closing || fault?.drop) return;
        if (fault?.disconnect) return this.disconnect(fault.disconnect);
        if (fault?.error) return this.#refuse(command, fault.error);

        const outcome = this.#run(command);
        if (outcome.disconnect) return this.disconnectNamed(outcome.disconnect);
        if (outcome.error) return this.#refuse(command, outcome.error);
        if (command.id !== undefined && outcome.result) {
            this.#link.send(encodeReply(this.protocol, command.id, command.type, outcome.result));
        }
        outcome.after?.();
    }

    #run(command) {
        const { type, params } = command;
        switch (type) {
            case 'connect':
                return this.#connect(params);
            case 'refresh':
                return this.#refresh(params);
            case 'subscribe':
                return this.#subscribe(params.channel);
            case 'unsubscribe':
                return this.#unsubscribe(params.channel);
            case 'publish':
                return this.#publish(params.channel, command.raw);
            case 'ping':
                return { result: {} };
            case 'send':
                return {};
            case 'presence':
            case 'presence_stats':
            case 'history':
                return { error: ERRORS.notAvailable };
            default:
                return { error: ERRORS.methodNotFound };
        }
    }

    #refuse(command, error) {
        this.#hub.log.add('refused', {
            client: this.client,
            deviceId: this.deviceId,
            command: command.type,
            channel: command.params?.channel,
            code: error.code,
            message: error.message,
        });
        if (command.id !== undefined) this.#link.send(encodeError(command.id, error));
    }

    #checkToken(token) {
        if (typeof token !== 'string' || token === '') return { disconnect: 'badRequest' };
        const verdict = verifyJwt(token, this.#hub.secret);
        if (verdict.reason === 'expired') return { error: ERRORS.tokenExpired };
        if (!verdict.ok) return { disconnect: 'invalidToken' };
        return { claims: verdict.claims };
    }

    #adoptClaims(claims) {
        this.caps = Array.isArray(claims.caps) ? claims.caps : [];
        this.expiresAt = typeof claims.exp === 'number' ? claims.exp : null;
        this.#link.clearTimer('expiry');
        if (this.expiresAt !== null) {
            const delay = (this.expiresAt - nowSeconds()) * 1000 + this.#hub.settings.expiredCloseDelayMs;
            this.#link.setTimer('expiry', Math.max(1, delay), () => this.disconnectNamed('expired'));
        }
    }

    #expiryResult() {
        return this.expiresAt === null ? {} : { expires: true, ttl: Math.max(1, this.expiresAt - nowSeconds()) };
    }

    #connect(params) {
        const checked = this.#checkToken(params.token);
        if (!checked.claims) {
            this.#hub.log.add('connect-refused', { client: this.client, protocol: this.protocol, ...checked });
            return checked;
        }
        this.connected = true;
        this.connectedAt = new Date().toISOString();
        this.deviceId = checked.claims.sub === undefined ? null : String(checked.claims.sub);
        this.#adoptClaims(checked.claims);
        this.#link.clearTimer('stale');
        const { pingInterval } = this.#hub.settings;
        const result = { client: this.client, version: SERVER_VERSION, ...this.#expiryResult() };
        if (this.protocol === 'v2' && pingInterval > 0) Object.assign(result, { ping: pingInterval, pong: true });
        this.#startPings(pingInterval);
        return {
            result,
            after: () =>
                this.#hub.log.add('connect', { client: this.client, deviceId: this.deviceId, protocol: this.protocol, tlsResumed: this.tlsResumed }),
        };
    }

    #refresh(params) {
        const checked = this.#checkToken(params.token);
        if (checked.disconnect === 'badRequest') return checked;
        if (!checked.claims) return checked;
        if (String(checked.claims.sub ?? '') !== String(this.deviceId ?? '')) return { disconnect: 'invalidToken' };
        this.#adoptClaims(checked.claims);
        const result = { client: this.client, version: SERVER_VERSION, expires: false, ...this.#expiryResult() };
        return { result, after: () => this.#hub.log.add('refresh', { client: this.client, deviceId: this.deviceId }) };
    }

    #channelError(channel, right) {
        if (typeof channel !== 'string' || channel === '') return { disconnect: 'badRequest' };
        if (!KNOWN_NAMESPACES.has(namespaceOf(channel))) return { error: ERRORS.unknownChannel };
        if (!allowedBy(this.caps, channel, right)) return { error: ERRORS.permissionDenied };
        return null;
    }

    #subscribe(channel) {
        const refused = this.#channelError(channel, 'sub');
        if (refused) return refused;
        if (this.subscriptions.has(channel)) return { error: ERRORS.alreadySubscribed };
        this.subscriptions.add(channel);
        this.#hub.subscribe(this, channel);
        return {
            result: {},
            after: () => this.#hub.log.add('subscribe', { client: this.client, deviceId: this.deviceId, channel }),
        };
    }

    #unsubscribe(channel) {
        if (typeof channel !== 'string' || channel === '') return { disconnect: 'badRequest' };
        this.subscriptions.delete(channel);
        this.#hub.unsubscribe(this, channel);
        return {
            result: {},
            after: () => this.#hub.log.add('unsubscribe', { client: this.client, deviceId: this.deviceId, channel }),
        };
    }

    #publish(channel, raw) {
        const refused = this.#channelError(channel, 'pub');
        if (refused) return refused;
        if (raw === undefined) return { error: ERRORS.badRequest };
        return {
            result: {},
            after: () => {
                this.#hub.log.add('publication', {
                    client: this.client,
                    deviceId: this.deviceId,
                    protocol: this.protocol,
                    channel,
                    data: JSON.parse(raw),
                    raw,
                });
                this.#hub.broadcast(channel, raw);
            },
        };
    }

    #startPings(intervalSeconds) {
        if (!(intervalSeconds > 0)) return;
        const tick = async () => {
            this.#link.setTimer('ping', intervalSeconds * 1000, tick);
            const fault = this.#fault('server-ping');
            if (fault?.delayMs) await sleep(Number(fault.delayMs));
            if (fault?.drop || this.closing) return;
            if (this.protocol === 'v1') {
                // v1 servers keep the link with WebSocket ping frames; the client pings on its own.
                this.#link.ping();
                return;
            }
            this.#link.send(SERVER_PING_V2);
            const { pongTimeoutMs } = this.#hub.settings;
            if (pongTimeoutMs > 0 && !this.#link.hasTimer('pong')) {
                this.#link.setTimer('pong', pongTimeoutMs, () => this.disconnectNamed('noPong'));
            }
        };
        this.#link.setTimer('ping', intervalSeconds * 1000, tick);
    }

    #fault(command, channel) {
        return this.#hub.faults.take('realtime', {
            command,
            channel,
            deviceId: this.deviceId,
            protocol: this.protocol,
        });
    }
}
