// Everything the fake cloud saw, in order, with waiters for tests that expect something to arrive.
const DEFAULT_CAPACITY = 50_000;

function matches(event, filter) {
    for (const [key, wanted] of Object.entries(filter ?? {})) {
        if (wanted === undefined) continue;
        const actual = event[key];
        if (typeof wanted === 'function') {
            if (!wanted(actual, event)) return false;
        } else if (String(actual) !== String(wanted)) {
            return false;
        }
    }
    return true;
}

export class EventLog {
    #events = [];
    #seq = 0;
    #waiters = new Set();
    #listeners = new Set();
    #capacity;

    constructor(capacity = DEFAULT_CAPACITY) {
        this.#capacity = capacity;
    }

    get lastSeq() {
        return this.#seq;
    }

    add(kind, record) {
        const event = { seq: ++this.#seq, kind, at: new Date().toISOString(), ...record };
        this.#events.push(event);
        if (this.#events.length > this.#capacity) {
            this.#events.splice(0, Math.ceil(this.#capacity / 10));
        }
        for (const waiter of [...this.#waiters]) waiter.check();
        for (const listener of this.#listeners) listener(event);
        return event;
    }

    // Calls listener with every event added from now on; returns a function that stops it.
    onEvent(listener) {
        this.#listeners.add(listener);
        return () => this.#listeners.delete(listener);
    }

    // kind may be a single kind, a list of kinds, or undefined for all.
    list(kind, filter = {}, since = 0) {
        const kinds = kind === undefined ? null : new Set([kind].flat());
        return this.#events.filter(
            (e) => e.seq > since && (!kinds || kinds.has(e.kind)) && matches(e, filter),
        );
    }

    // Resolves with the first `count` matching events after `since`; rejects after timeoutMs.
    waitFor(kind, filter = {}, { count = 1, since = 0, timeoutMs = 5000 } = {}) {
        return new Promise((resolve, reject) => {
            const waiter = {
                check: () => {
                    const found = this.list(kind, filter, since);
                    if (found.length < count) return false;
                    this.#finish(waiter);
                    resolve(found.slice(0, count));
                    return true;
                },
                fail: (error) => {
                    this.#finish(waiter);
                    reject(error);
                },
            };
            if (waiter.check()) return;
            this.#waiters.add(waiter);
            waiter.timer = setTimeout(() => {
                const seen = this.list(kind, filter, since).length;
                waiter.fail(
                    new Error(
                        `timed out after ${timeoutMs} ms waiting for ${count} ${kind ?? 'event'} ` +
                            `matching ${JSON.stringify(filter)} (saw ${seen})`,
                    ),
                );
            }, timeoutMs);
        });
    }

    clear() {
        this.#events = [];
    }

    cancelWaiters(reason = 'fake cloud closed') {
        for (const waiter of [...this.#waiters]) waiter.fail(new Error(reason));
    }

    #finish(waiter) {
        clearTimeout(waiter.timer);
        this.#waiters.delete(waiter);
    }
}
