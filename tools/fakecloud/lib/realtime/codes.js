// Error replies and disconnects as Centrifugo servers send them.
export const ERRORS = Object.freeze({
    internal: { code: 100, message: 'internal server error' },
    unauthorized: { code: 101, message: 'unauthorized' },
    unknownChannel: { code: 102, message: 'unknown channel' },
    permissionDenied: { code: 103, message: 'permission denied' },
    methodNotFound: { code: 104, message: 'method not found' },
    alreadySubscribed: { code: 105, message: 'already subscribed' },
    badRequest: { code: 107, message: 'bad request' },
    notAvailable: { code: 108, message: 'not available' },
    tokenExpired: { code: 109, message: 'token expired' },
});

// Protocol v2 (Centrifugo v4 and later): the close code alone says whether to reconnect
// (3500-3999 and 4500-4999 are terminal); the reason is plain text.
// Protocol v1 (Centrifugo v2, v3): the close reason is a JSON advice {"reason", "reconnect"}.
export const DISCONNECTS = Object.freeze({
    shutdown: { v2: [3001, 'shutdown'], v1: [3001, 'shutdown', true] },
    invalidToken: { v2: [3500, 'invalid token'], v1: [3002, 'invalid token', false] },
    badRequest: { v2: [3501, 'bad request'], v1: [3003, 'bad request', false] },
    expired: { v2: [3005, 'connection expired'], v1: [3005, 'expired', true] },
    stale: { v2: [3502, 'stale'], v1: [3007, 'stale', false] },
    noPong: { v2: [3012, 'no pong'], v1: [3011, 'force reconnect', true] },
    forceReconnect: { v2: [3011, 'force reconnect'], v1: [3011, 'force reconnect', true] },
    forceNoReconnect: { v2: [3503, 'force disconnect'], v1: [3012, 'force disconnect', false] },
});

const V1_TERMINAL = new Set([3002, 3003, 3007, 3012]);

export function isTerminalV2(code) {
    return (code >= 3500 && code < 4000) || (code >= 4500 && code < 5000);
}

// The reconnect advice a v1 server would give with a close code chosen by a test.
export function v1Reconnect(code) {
    return !(V1_TERMINAL.has(code) || isTerminalV2(code));
}

// A close frame carries an application code and at most 123 bytes of reason, which for v1 is
// the JSON advice around the reason.
export function checkCloseFrame(code, reason) {
    if (!Number.isInteger(code) || code < 3000 || code > 4999) {
        throw new Error('close code must be an application code from 3000 to 4999');
    }
    if (Buffer.byteLength(JSON.stringify({ reason, reconnect: false })) > 123) {
        throw new Error('close reason too long for a close frame');
    }
}
