// The two JSON dialects of the Centrifugo client protocol. Commands are decoded into
// {id, type, params, raw}; replies and pushes are encoded back as frame texts.
import { rawMember } from './json-span.js';

// Protocol v1 method numbers; a missing method is 0 (connect).
const V1_METHODS = [
    'connect', 'subscribe', 'unsubscribe', 'publish', 'presence', 'presence_stats',
    'history', 'ping', 'send', 'rpc', 'refresh', 'sub_refresh',
];
const V2_COMMANDS = new Set(V1_METHODS);

function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Which protocol a connection speaks when its URL did not say: only a v2 command carries its
// method as a member name; a v1 connect may be as bare as {"id":1}.
export function detectProtocol(frame) {
    return isObject(frame) && Object.keys(frame).some((key) => V2_COMMANDS.has(key)) ? 'v2' : 'v1';
}

export function decodeCommand(protocol, frame, text) {
    if (!isObject(frame)) return { type: 'invalid' };
    if (protocol === 'v2') {
        const type = Object.keys(frame).find((key) => V2_COMMANDS.has(key));
        if (!type) {
            // An empty frame (or one with nothing but unknown members) is the answer to a ping.
            return frame.id === undefined ? { type: 'pong' } : { id: frame.id, type: 'unknown' };
        }
        const params = isObject(frame[type]) ? frame[type] : {};
        const raw = type === 'publish' ? rawMember(text, ['publish', 'data']) : undefined;
        return { id: frame.id, type, params, raw };
    }
    const method = frame.method ?? 0;
    const type = Number.isInteger(method) ? (V1_METHODS[method] ?? 'unknown') : 'unknown';
    const params = isObject(frame.params) ? frame.params : {};
    const raw = type === 'publish' ? rawMember(text, ['params', 'data']) : undefined;
    return { id: frame.id, type, params, raw };
}

export function encodeReply(protocol, id, type, result = {}) {
    return protocol === 'v2' ? JSON.stringify({ id, [type]: result }) : JSON.stringify({ id, result });
}

export function encodeError(id, error) {
    return JSON.stringify({ id, error: { code: error.code, message: error.message } });
}

// rawData is a JSON text inserted unchanged.
export function encodePublication(protocol, channel, rawData) {
    const name = JSON.stringify(channel);
    return protocol === 'v2'
        ? `{"push":{"channel":${name},"pub":{"data":${rawData}}}}`
        : `{"result":{"channel":${name},"data":{"data":${rawData}}}}`;
}

export const SERVER_PING_V2 = '{}';
