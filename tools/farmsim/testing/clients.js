// Wire-level clients for tests: the miner API over TCP and HTTP with Digest, written
// against the protocols rather than against farmsim, so they can check it.
import net from 'node:net';
import http from 'node:http';
import { createHash, randomBytes } from 'node:crypto';

const md5 = (text) => createHash('md5').update(text).digest('hex');

// One miner-API exchange: answers the raw bytes the miner sent before closing.
export function apiExchange(address, payload, { port = 4028, timeoutMs = 3000 } = {}) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    // Pieces of a list go out 10 ms apart, so the miner sees them in separate reads.
    const pieces = Array.isArray(payload) ? [...payload] : [payload];
    const writeNext = () => {
      if (pieces.length && !socket.destroyed) socket.write(pieces.shift(), () => setTimeout(writeNext, 10));
    };
    const socket = net.connect({ host: address, port }, writeNext);
    socket.setTimeout(timeoutMs, () => {
      socket.destroy();
      reject(Object.assign(new Error('timed out'), { code: 'TIMEOUT', received: Buffer.concat(chunks) }));
    });
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('end', () => {
      socket.destroy();
      resolve(Buffer.concat(chunks));
    });
  });
}

// The reply of a command, decoded after dropping the NUL terminator.
export async function apiCommand(address, command, options = {}) {
  const request = { command, ...(options.parameter !== undefined && { parameter: options.parameter }) };
  const raw = await apiExchange(address, JSON.stringify(request), options);
  if (raw.at(-1) !== 0) throw new Error(`reply not NUL-terminated: ${raw.toString().slice(-40)}`);
  return JSON.parse(raw.subarray(0, -1).toString('utf8'));
}

// 'refused', 'accepted' or the error code of a TCP connect.
export function connectOutcome(address, port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: address, port }, () => {
      socket.destroy();
      resolve('accepted');
    });
    socket.on('error', (error) => resolve(error.code === 'ECONNREFUSED' ? 'refused' : error.code));
  });
}

export function httpRequest(url, { method = 'GET', headers = {}, body, timeoutMs = 3000 } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers: { ...headers, ...(body !== undefined && { 'Content-Length': Buffer.byteLength(body) }) }, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('error', reject);
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8') }));
    });
    req.setTimeout(timeoutMs, () => req.destroy(Object.assign(new Error('timed out'), { code: 'TIMEOUT' })));
    req.on('error', reject);
    req.end(body);
  });
}

function parseChallenge(header) {
  const params = {};
  for (const match of header.matchAll(/(\w+)=(?:"([^"]*)"|([^,\s]+))/g)) params[match[1]] = match[2] ?? match[3];
  return params;
}

// What a digest client does: an unauthenticated try, then the same request once more
// with credentials computed from the challenge (RFC 7616, MD5, qop=auth).
export async function digestRequest(address, path, { method = 'GET', body, username = 'root', password = 'root', timeoutMs } = {}) {
  const url = `http://${address}${path}`;
  const first = await httpRequest(url, { method, body, timeoutMs });
  if (first.status !== 401) return first;
  const challenge = parseChallenge(first.headers['www-authenticate'] ?? '');
  const cnonce = randomBytes(8).toString('hex');
  const nc = '00000001';
  const ha1 = md5(`${username}:${challenge.realm}:${password}`);
  const ha2 = md5(`${method}:${path}`);
  const response = md5(`${ha1}:${challenge.nonce}:${nc}:${cnonce}:auth:${ha2}`);
  const authorization = `Digest username="${username}", realm="${challenge.realm}", nonce="${challenge.nonce}", uri="${path}", qop=auth, nc=${nc}, cnonce="${cnonce}", response="${response}", algorithm=MD5`;
  return httpRequest(url, { method, body, headers: { Authorization: authorization }, timeoutMs });
}

export async function webJson(address, path, options) {
  const reply = await digestRequest(address, path, options);
  if (reply.status !== 200) throw new Error(`${path}: HTTP ${reply.status}`);
  return JSON.parse(reply.body);
}
