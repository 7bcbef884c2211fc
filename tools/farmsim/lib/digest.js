// HTTP Digest authentication, server side (RFC 7616 with MD5 and qop=auth, and the
// RFC 2069 form without qop that old clients send). Nonces are stateless: a time stamp
// and its HMAC, so a thousand miners keep no nonce tables and need no timers.
import { createHash, createHmac, randomBytes, timingSafeEqual } from 'node:crypto';

const md5 = (text) => createHash('md5').update(text).digest('hex');

export function parseAuthorization(header) {
  const match = /^\s*Digest\s+(.*)$/is.exec(header ?? '');
  if (!match) return null;
  const params = {};
  const pattern = /\s*([\w-]+)\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^\s,]*))\s*(?:,|$)/gy;
  let part;
  while ((part = pattern.exec(match[1])) !== null) {
    params[part[1].toLowerCase()] = part[2] !== undefined ? part[2].replace(/\\(.)/g, '$1') : part[3];
    if (pattern.lastIndex >= match[1].length) break;
  }
  return params;
}

function sameText(a, b) {
  const left = Buffer.from(String(a));
  const right = Buffer.from(String(b));
  return left.length === right.length && timingSafeEqual(left, right);
}

export function digestResponse({ username, password, realm, method, uri, nonce, nc, cnonce, qop }) {
  const ha1 = md5(`${username}:${realm}:${password}`);
  const ha2 = md5(`${method}:${uri}`);
  return qop ? md5(`${ha1}:${nonce}:${nc}:${cnonce}:${qop}:${ha2}`) : md5(`${ha1}:${nonce}:${ha2}`);
}

export class DigestGuard {
  constructor({ realm, nonceLifetimeMs = 10 * 60 * 1000, secret = randomBytes(32) }) {
    this.realm = realm;
    this.nonceLifetimeMs = nonceLifetimeMs;
    this.secret = secret;
  }

  #sign(stamp) {
    return createHmac('sha256', this.secret).update(stamp).digest('hex').slice(0, 32);
  }

  newNonce(now = Date.now()) {
    const stamp = now.toString(16);
    return `${stamp}${this.#sign(stamp)}`;
  }

  // 'valid', 'stale' (ours but too old) or 'forged'.
  checkNonce(nonce, now = Date.now(), lifetimeMs = this.nonceLifetimeMs) {
    if (typeof nonce !== 'string' || nonce.length <= 32) return 'forged';
    const stamp = nonce.slice(0, -32);
    if (!sameText(this.#sign(stamp), nonce.slice(-32))) return 'forged';
    const age = now - parseInt(stamp, 16);
    return age >= 0 && age <= lifetimeMs ? 'valid' : 'stale';
  }

  challenge({ stale = false } = {}) {
    const staleText = stale ? ', stale=true' : '';
    return `Digest realm="${this.realm}", charset="UTF-8", nonce="${this.newNonce()}", qop="auth", algorithm=MD5${staleText}`;
  }

  // Answers { ok } and, when not ok, whether the client only needs a fresh nonce.
  // `nonceLifetimeMs` overrides the guard's own lifetime for this check.
  verify({ header, method, uri, username, password, nonceLifetimeMs = this.nonceLifetimeMs }) {
    const params = parseAuthorization(header);
    if (!params) return { ok: false, stale: false };
    const { response, nonce, qop, nc, cnonce } = params;
    if (!response || !nonce || params.username !== username || params.realm !== this.realm) return { ok: false, stale: false };
    if (params.uri !== uri) return { ok: false, stale: false };
    if (params.algorithm && params.algorithm.toUpperCase() !== 'MD5') return { ok: false, stale: false };
    if (qop !== undefined && (qop !== 'auth' || !nc || !cnonce)) return { ok: false, stale: false };
    const nonceState = this.checkNonce(nonce, Date.now(), nonceLifetimeMs);
    if (nonceState === 'forged') return { ok: false, stale: false };
    const expected = digestResponse({ username, password, realm: this.realm, method, uri, nonce, nc, cnonce, qop });
    if (!sameText(expected, response.toLowerCase())) return { ok: false, stale: false };
    return nonceState === 'valid' ? { ok: true } : { ok: false, stale: true };
  }
}
