// The farm: every simulated miner of this process, looked up by id or address.
import { familyNamed } from '../families/index.js';
import { isLoopback, loopbackAddresses } from './addresses.js';
import { normalizeFaults } from './faults.js';
import { MinerHost } from './miner-host.js';

export class FarmError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

const GENERIC_KEYS = ['address', 'family', 'fault', 'faults', 'replies', 'replaySet'];

export class Farm {
  constructor({ family = 'stock', base = '127.0.0.2', models = null, replay = null, ports = {}, requestLogLimit = 500 } = {}) {
    this.defaultFamily = familyNamed(family);
    this.base = base;
    this.models = models;
    this.replay = replay;
    this.ports = ports;
    this.requestLogLimit = requestLogLimit;
    this.hosts = new Map();
    this.controlServer = null;
    this.controlUrl = null;
    this.nextId = 1;
    this.added = 0;
    this.freeAddresses = loopbackAddresses(base);
  }

  find(ref) {
    const text = String(ref);
    const host = /^\d+$/.test(text) ? this.hosts.get(Number(text)) : [...this.hosts.values()].find((h) => h.address === text);
    if (!host) throw new FarmError(404, `no miner ${text}`);
    return host;
  }

  #addressTaken(address, except = null) {
    for (const host of this.hosts.values()) if (host !== except && host.address === address) return true;
    return false;
  }

  #nextAddress() {
    // next() by hand: leaving a for-of early would close the generator for good.
    for (let step = this.freeAddresses.next(); !step.done; step = this.freeAddresses.next()) {
      if (!this.#addressTaken(step.value)) return step.value;
    }
    throw new FarmError(409, 'no loopback addresses left');
  }

  #pickModel(family, replaySet, index) {
    const fromReplay = replaySet ? this.replay.model(replaySet) : null;
    if (fromReplay) return fromReplay;
    const models = this.models?.length ? this.models : family.defaultModels;
    return models[index % models.length];
  }

  // Everything up to the first wait is synchronous, so adds started together get
  // distinct ids and addresses.
  async add(spec = {}) {
    const family = spec.family ? familyNamed(spec.family) : this.defaultFamily;
    const address = spec.address ?? this.#nextAddress();
    if (!isLoopback(address)) throw new FarmError(400, `address ${address} is not a loopback address`);
    if (this.#addressTaken(address)) throw new FarmError(409, `address ${address} is taken by another miner`);
    const index = this.added++;
    const replaySets = this.replay?.setNames() ?? [];
    const replaySet = spec.replaySet ?? (replaySets.length ? replaySets[index % replaySets.length] : null);
    if (replaySet && !replaySets.includes(replaySet)) throw new FarmError(400, `no recordings named ${replaySet}`);
    const familySpec = Object.fromEntries(Object.entries(spec).filter(([key]) => !GENERIC_KEYS.includes(key)));
    familySpec.model ??= this.#pickModel(family, replaySet, index);
    const id = this.nextId++;
    let state;
    try {
      state = {
        id,
        address,
        ...family.createState({ id, address, spec: familySpec }),
        faults: normalizeFaults(spec.fault ?? spec.faults ?? null),
        replies: { ...(spec.replies ?? {}) },
        replaySet,
        lastError: null,
      };
    } catch (error) {
      throw new FarmError(400, error.message);
    }
    const host = new MinerHost({
      family,
      state,
      ports: { ...family.ports, ...this.ports },
      replay: this.replay,
      requestLogLimit: this.requestLogLimit,
      addressTaken: (wanted) => this.#addressTaken(wanted, host),
    });
    this.hosts.set(id, host);
    try {
      await host.reconcile();
    } catch (error) {
      this.hosts.delete(id);
      await host.close();
      throw new FarmError(409, error.message);
    }
    return host.snapshot();
  }

  list() {
    return [...this.hosts.values()].map((host) => ({
      id: host.id,
      address: host.address,
      family: host.family.name,
      ...host.family.describe(host.state),
      listening: { api: Boolean(host.api), web: Boolean(host.web) },
    }));
  }

  get(ref) {
    return this.find(ref).snapshot();
  }

  async patch(ref, changes) {
    const host = this.find(ref);
    if (!changes || typeof changes !== 'object' || Array.isArray(changes)) throw new FarmError(400, 'changes must be an object');
    if ('id' in changes || 'family' in changes) throw new FarmError(400, 'id and family cannot be changed');
    if (changes.address !== undefined && this.#addressTaken(changes.address, host)) {
      throw new FarmError(409, `address ${changes.address} is taken by another miner`);
    }
    if (changes.replaySet !== undefined && changes.replaySet !== null && !(this.replay?.setNames() ?? []).includes(changes.replaySet)) {
      throw new FarmError(400, `no recordings named ${changes.replaySet}`);
    }
    try {
      await host.patch(changes);
    } catch (error) {
      throw new FarmError(/cannot listen/.test(error.message) ? 409 : 400, error.message);
    }
    return host.snapshot();
  }

  move(ref, address) {
    return this.patch(ref, { address });
  }

  async remove(ref) {
    const host = this.find(ref);
    this.hosts.delete(host.id);
    await host.close();
    return { id: host.id, address: host.address };
  }

  requests(ref, options) {
    return this.find(ref).log.list(options);
  }

  clearRequests(ref) {
    this.find(ref).log.clear();
  }

  async close() {
    const control = this.controlServer;
    this.controlServer = null;
    if (control) {
      control.closeAllConnections();
      await new Promise((resolve) => control.close(resolve));
    }
    const hosts = [...this.hosts.values()];
    this.hosts.clear();
    await Promise.all(hosts.map((host) => host.close()));
  }
}
