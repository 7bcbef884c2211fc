// HS256 JSON Web Tokens: the device tokens this cloud issues and checks on real-time connections.
import { createHmac, timingSafeEqual } from 'node:crypto';

const HEADER = Buffer.from(JSON.stringify({ alg: 'HS256', typ: 'JWT' })).toString('base64url');

function signature(signingInput, secret) {
    return createHmac('sha256', secret).update(signingInput).digest();
}

export function signJwt(claims, secret) {
    const body = Buffer.from(JSON.stringify(claims)).toString('base64url');
    const signingInput = `${HEADER}.${body}`;
    return `${signingInput}.${signature(signingInput, secret).toString('base64url')}`;
}

function decodeSegment(segment) {
    return JSON.parse(Buffer.from(segment, 'base64url').toString('utf8'));
}

// Returns {ok: true, claims} or {ok: false, reason} with reason "malformed", "signature" or
// "expired" (an expired token carries its claims so the caller can report them).
export function verifyJwt(token, secret, nowSeconds = Math.floor(Date.now() / 1000)) {
    if (typeof token !== 'string') return { ok: false, reason: 'malformed' };
    const parts = token.split('.');
    if (parts.length !== 3) return { ok: false, reason: 'malformed' };
    let header;
    let claims;
    try {
        header = decodeSegment(parts[0]);
        claims = decodeSegment(parts[1]);
    } catch {
        return { ok: false, reason: 'malformed' };
    }
    if (header?.alg !== 'HS256' || claims === null || typeof claims !== 'object') {
        return { ok: false, reason: 'malformed' };
    }
    const expected = signature(`${parts[0]}.${parts[1]}`, secret);
    const given = Buffer.from(parts[2], 'base64url');
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
        return { ok: false, reason: 'signature' };
    }
    if (typeof claims.exp === 'number' && claims.exp <= nowSeconds) {
        return { ok: false, reason: 'expired', claims };
    }
    return { ok: true, claims };
}
