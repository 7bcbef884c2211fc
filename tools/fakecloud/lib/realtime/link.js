// The WebSocket under a session: batched sending and the session's named timers.
import { WebSocket } from 'ws';

const MAX_TIMER_MS = 2 ** 31 - 1;

export class Link {
    #ws;
    #timers = new Map();
    #outbox = [];
    #flushScheduled = false;
    #closed = false;

    constructor(ws) {
        this.#ws = ws;
    }

    get open() {
        return this.#ws.readyState === WebSocket.OPEN;
    }

    // Frames produced in the same turn of the event loop leave together, separated by line
    // feeds, as real servers batch them.
    send(text) {
        if (this.#closed) return;
        this.#outbox.push(text);
        if (this.#flushScheduled) return;
        this.#flushScheduled = true;
        setImmediate(() => this.flush());
    }

    flush() {
        this.#flushScheduled = false;
        if (this.#outbox.length === 0) return;
        const message = this.#outbox.join('\n');
        this.#outbox = [];
        if (this.open) this.#ws.send(message);
    }

    // Sends what is queued, then the close frame.
    close(code, reason) {
        this.flush();
        this.#closed = true;
        if (this.open) this.#ws.close(code, reason);
    }

    terminate() {
        this.clearTimers();
        this.#ws.terminate();
    }

    // A WebSocket-level ping frame, answered by the peer's WebSocket layer.
    ping() {
        if (this.open) this.#ws.ping();
    }

    // Replaces the timer of that name; a delay of 0 (or too large for a timer) sets none.
    setTimer(name, delayMs, callback) {
        this.clearTimer(name);
        if (!(delayMs > 0) || delayMs > MAX_TIMER_MS) return;
        this.#timers.set(name, setTimeout(callback, delayMs));
    }

    hasTimer(name) {
        return this.#timers.has(name);
    }

    clearTimer(name) {
        clearTimeout(this.#timers.get(name));
        this.#timers.delete(name);
    }

    clearTimers() {
        for (const timer of this.#timers.values()) clearTimeout(timer);
        this.#timers.clear();
    }
}
