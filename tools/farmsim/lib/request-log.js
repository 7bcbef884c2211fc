// What each miner received, newest last, for tests to inspect.
// Bounded per miner so a long-running farm of a thousand miners stays small.

let nextSequence = 1;

export class RequestLog {
  constructor(limit = 500) {
    this.limit = limit;
    this.entries = [];
  }

  // The entry stays mutable so the caller can add what it learns later (the status sent).
  add(entry) {
    const recorded = { seq: nextSequence++, time: new Date().toISOString(), ...entry };
    this.entries.push(recorded);
    if (this.entries.length > this.limit) this.entries.splice(0, this.entries.length - this.limit);
    return recorded;
  }

  list({ since = 0 } = {}) {
    return this.entries.filter((entry) => entry.seq > since).map((entry) => structuredClone(entry));
  }

  clear() {
    this.entries = [];
  }
}
