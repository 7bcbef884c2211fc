// One simulated miner on the network: its two listeners on its own address, the faults
// that sit between the wire and the firmware, digest authentication, the request log,
// and the family module that plays the firmware itself.
import { setTimeout as sleep } from 'node:timers/promises';
import { createApiServer } from './api-server.js';
import { createWebServer, errorPage, sendCloseDelimited } from './web-server.js';
import { DigestGuard } from './digest.js';
import { normalizeFaults } from './faults.js';
import { RequestLog } from './request-log.js';
import { CLOSE, HANG, shapeReply } from './reply-text.js';
import { isLoopback } from './addresses.js';

const NUL = Buffer.from([0]);
const NOTHING = Buffer.alloc(0);

function listen(server, port, address) {
  return new Promise((resolve, reject) => {
    const onError = (error) => {
      server.off('listening', onListening);
      reject(new Error(`cannot listen on ${address}:${port}: ${error.code ?? error.message}`));
    };
    const onListening = () => {
      server.off('error', onError);
      resolve(server);
    };
    server.once('error', onError);
    server.once('listening', onListening);
    server.listen({ port, host: address });
  });
}

function closeServer(server, { destroy = false } = {}) {
  if (!server) return;
  server.close();
  if (destroy) server.destroyAll();
}

// "summary" or "stats" from {"command":"stats"}; the text form "stats|0" also works.
export function parseApiCommand(text) {
  const trimmed = text.trim();
  if (!trimmed.startsWith('{')) {
    const [command, ...rest] = trimmed.split('|');
    return command ? { command, parameter: rest.length ? rest.join('|') : undefined, raw: text } : { invalid: true, raw: text };
  }
  try {
    const parsed = JSON.parse(trimmed);
    if (parsed && typeof parsed.command === 'string') return { command: parsed.command, parameter: parsed.parameter, raw: text };
  } catch {
    // answered as an invalid request below
  }
  return { invalid: true, raw: text };
}

export class MinerHost {
  // addressTaken(address) tells whether another miner of the farm holds an address, which
  // the operating system cannot tell while that miner's ports are closed.
  constructor({ family, state, ports, replay, requestLogLimit, addressTaken = () => false }) {
    this.addressTaken = addressTaken;
    this.family = family;
    this.state = state;
    this.ports = ports;
    this.replay = replay;
    this.log = new RequestLog(requestLogLimit);
    this.guard = family.webAuth === 'digest' ? new DigestGuard({ realm: family.realm }) : null;
    this.api = null;
    this.web = null;
    this.boundAddress = null;
    this.closed = false;
    this.wakeTimer = null;
    this.queue = Promise.resolve();
    // Families whose API serves one connection at a time: the turn of the connection being
    // served, and the connections accepted and not yet answered.
    this.apiTurn = Promise.resolve();
    this.apiPending = 0;
    this.apiAnswered = new WeakMap();
  }

  get id() {
    return this.state.id;
  }

  get address() {
    return this.state.address;
  }

  // Brings the listeners in line with the state: address, refusing faults, a mining
  // program that is stopped, a reboot in progress. Calls run one after another.
  reconcile() {
    const run = this.queue.then(() => this.#applyState());
    this.queue = run.catch(() => {});
    return run;
  }

  async #applyState() {
    const state = this.state;
    const now = Date.now();
    clearTimeout(this.wakeTimer);
    let down = this.closed;
    if (!down && state.downUntil > now) {
      down = true;
      this.wakeTimer = setTimeout(() => this.reconcile().catch((e) => this.#report(e)), state.downUntil - now + 1);
    }
    const want = {
      api: !down && state.faults.api.kind !== 'refusing' && this.family.isApiUp(state),
      web: !down && state.faults.web.kind !== 'refusing' && (this.family.isWebUp?.(state) ?? true),
    };
    if (this.boundAddress !== null && this.boundAddress !== state.address) {
      if (this.addressTaken(state.address)) {
        const wanted = state.address;
        state.address = this.boundAddress;
        throw new Error(`cannot move to ${wanted}: another miner of the farm is there`);
      }
      await this.#move(state.address, want);
      return;
    }
    for (const kind of ['api', 'web']) {
      if (want[kind] && !this[kind]) this[kind] = await this.#open(kind, state.address);
      if (!want[kind] && this[kind]) {
        closeServer(this[kind]);
        this[kind] = null;
      }
    }
    this.boundAddress = state.address;
  }

  // Listens on the new address first, so a failed move leaves the miner where it was.
  async #move(address, want) {
    let api = null;
    let web = null;
    try {
      if (want.api) api = await this.#open('api', address);
      if (want.web) web = await this.#open('web', address);
    } catch (error) {
      closeServer(api);
      this.state.address = this.boundAddress;
      throw error;
    }
    closeServer(this.api);
    closeServer(this.web);
    Object.assign(this, { api, web, boundAddress: address });
  }

  #open(kind, address) {
    // A family may serve a port with a transport of its own (a framed API in place of HTTP).
    const own = this.family.listeners?.[kind];
    const server = own
      ? own(this.#listenerContext())
      : kind === 'api'
        ? createApiServer(
            (text, socket) => this.#answerApi(text, socket),
            (socket) => this.#apiConnected(socket),
            { idleCloseMs: this.family.apiIdleCloseMs ?? null },
          )
        : createWebServer((req, res, body) => this.#answerWeb(req, res, body));
    return listen(server, this.ports[kind], address);
  }

  // What a family's own listener may use: the miner's state (as it is now), its request log,
  // and a way to bring the listeners in line after a request changed the state.
  #listenerContext() {
    return {
      state: () => this.state,
      log: (entry) => this.log.add({ address: this.state.address, ...entry }),
      reconcile: () => setImmediate(() => this.reconcile().catch((error) => this.#report(error))),
    };
  }

  #report(error) {
    this.state.lastError = error.message;
    console.error(`farmsim: ${this.state.address}: ${error.message}`);
  }

  async close() {
    this.closed = true;
    clearTimeout(this.wakeTimer);
    await this.queue;
    closeServer(this.api, { destroy: true });
    closeServer(this.web, { destroy: true });
    this.api = this.web = null;
  }

  // Generic members first (address, faults, raw replies), the rest is the firmware's.
  async patch(changes) {
    const { address, fault, faults, replies, replaySet, ...rest } = changes;
    if (address !== undefined && !isLoopback(address)) throw new Error(`address ${address} is not a loopback address`);
    const faultChange = fault !== undefined ? fault : faults;
    const nextFaults = faultChange !== undefined ? normalizeFaults(faultChange, this.state.faults) : null;
    if (replies !== undefined && (typeof replies !== 'object' || Object.values(replies ?? {}).some((r) => typeof r !== 'string'))) {
      throw new Error('replies must map "api:<command>" or "web:<path>" to reply texts');
    }
    this.family.patch(this.state, rest);
    if (nextFaults) this.state.faults = nextFaults;
    if (replies !== undefined) this.state.replies = { ...(replies ?? {}) };
    if (replaySet !== undefined) this.state.replaySet = replaySet;
    if (address !== undefined) this.state.address = address;
    await this.reconcile();
  }

  snapshot() {
    return { ...structuredClone(this.state), listening: { api: Boolean(this.api), web: Boolean(this.web) } };
  }

  // A reply fixed by a test, else a recording, else the firmware's own.
  #cannedReply(key) {
    const override = this.state.replies?.[key];
    if (override !== undefined) return override;
    return this.state.replaySet && this.replay ? this.replay.read(this.state.replaySet, key) : null;
  }

  // A single-threaded API: a connection waits for the one before it to be answered. One that
  // is accepted while another still waits for its answer counts in state.apiOverlaps.
  #apiConnected(socket) {
    if (!this.family.singleApiConnection) return;
    this.apiPending += 1;
    if (this.apiPending > 1) this.state.apiOverlaps = (this.state.apiOverlaps ?? 0) + 1;
    let pending = true;
    const answered = () => {
      if (pending) this.apiPending -= 1;
      pending = false;
    };
    this.apiAnswered.set(socket, answered);
    socket.once('close', answered);
  }

  async #answerApi(text, socket) {
    if (!this.family.singleApiConnection) return this.#replyApi(text, socket);
    const previous = this.apiTurn;
    let release;
    this.apiTurn = new Promise((resolve) => (release = resolve));
    await previous;
    let reply = null;
    try {
      reply = await this.#replyApi(text, socket);
    } finally {
      this.apiAnswered.get(socket)?.();
      // A silent miner holds its turn until the peer gives up.
      if (reply === null && !socket.destroyed) socket.once('close', release);
      else release();
    }
    return reply;
  }

  async #replyApi(text, socket) {
    const request = parseApiCommand(text);
    const entry = this.log.add({ port: 'api', address: this.state.address, command: request.command ?? null, parameter: request.parameter, raw: text });
    const fault = this.state.faults.api;
    if (fault.kind === 'silent') return null;
    if (fault.delayMs) await sleep(fault.delayMs);
    if (fault.kind === 'empty') return NOTHING;
    const canned = request.command ? this.#cannedReply(`api:${request.command}`) : null;
    // A family may answer later (a key derivation), and may name the request in its log entry.
    const reply =
      canned ??
      (await this.family.handleApi(this.state, request, {
        now: Date.now(),
        peer: socket?.remoteAddress ?? null,
        entry,
        canned: (command) => this.#cannedReply(`api:${command}`),
      }));
    // An instruction may have moved the miner or sent it into a reboot.
    setImmediate(() => this.reconcile().catch((error) => this.#report(error)));
    if (reply === HANG) return null;
    if (reply === CLOSE || reply?.close === true) return NOTHING;
    const body = shapeReply(reply, fault.kind);
    return fault.kind === 'truncated' ? body : Buffer.concat([body, NUL]);
  }

  async #answerWeb(req, res, body) {
    const path = new URL(req.url, 'http://miner').pathname;
    const entry = this.log.add({ port: 'web', address: this.state.address, method: req.method, path: req.url, headers: req.headers, body });
    const fault = this.state.faults.web;
    if (fault.kind === 'silent') return;
    if (fault.delayMs) await sleep(fault.delayMs);
    if (res.destroyed) return;

    // The web server itself answers the challenge and missing pages; reply faults belong
    // to the firmware's scripts and only touch what they print.
    let reply = this.#authenticate(req, fault, path);
    if (!reply && (this.state.faults.notFound.includes(path) || (fault.kind === 'logs404' && this.family.logs404Paths.includes(path)))) {
      reply = { status: 404, body: errorPage(404) };
    }
    if (!reply && fault.kind === 'serverError') reply = { status: 500, body: errorPage(500) };
    if (!reply && fault.kind === 'empty') reply = { status: 200, body: '' };
    const shape = reply ? null : fault.kind;
    if (!reply) {
      const canned = this.#cannedReply(`web:${path}`);
      const request = { method: req.method, path, query: new URL(req.url, 'http://miner').searchParams, headers: req.headers, body };
      reply = canned !== null ? { status: 200, body: canned } : await this.family.handleWeb(this.state, request, { now: Date.now() });
      // The firmware acted on the request and never answers it (the connection stays open).
      if (reply === null) {
        this.reconcile().catch((error) => this.#report(error));
        return;
      }
    }
    entry.status = reply.status;
    const contentType = reply.contentType ?? 'text/html';
    const bytes = shapeReply(reply.body, shape);
    if (shape === 'truncated') sendCloseDelimited(res, reply.status, contentType, bytes);
    else res.writeHead(reply.status, { 'Content-Type': contentType, 'Content-Length': bytes.length, ...reply.headers }).end(bytes);
    // A write may have moved the miner, stopped its mining program or rebooted it.
    this.reconcile().catch((error) => this.#report(error));
  }

  // Families that guard only some pages say which (requiresAuth); "wrongPassword" refuses every
  // page.
  #authenticate(req, fault, path) {
    if (!this.guard) return null;
    const refuse = (stale) => ({ status: 401, body: errorPage(401), headers: { 'WWW-Authenticate': this.guard.challenge({ stale }) } });
    if (fault.kind === 'wrongPassword') return refuse(false);
    if (this.family.requiresAuth && !this.family.requiresAuth(path)) return null;
    const verdict = this.guard.verify({
      header: req.headers.authorization,
      method: req.method,
      uri: req.url,
      username: this.state.username,
      password: this.state.password,
      nonceLifetimeMs: this.state.nonceLifetimeMs ?? undefined,
    });
    if (verdict.ok && this.state.staleNonces > 0) {
      this.state.staleNonces -= 1;
      return refuse(true);
    }
    return verdict.ok ? null : refuse(verdict.stale);
  }
}
