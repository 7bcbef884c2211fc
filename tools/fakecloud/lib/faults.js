// Scripted misbehaviour: rules that make the next matching REST requests or real-time steps
// fail, stall or vanish. The first rule that matches (in the order added) is used up by one hit.
//
// rule = {target: "rest" | "realtime", match: {...}, action: {...}, times: N (default 1), always}
//   rest match:     endpoint ("check-token" | "miner-types" | "create" | "update" | "destroy" | "*"),
//                   method, path (exact path or prefix ending with "*")
//   realtime match: command ("upgrade" | "connect" | "subscribe" | "unsubscribe" | "publish" |
//                   "refresh" | "ping" | "rpc" | "server-ping" | "push" | "*"), channel, deviceId,
//                   protocol ("v1" | "v2")
//   action:         delayMs, drop, dropAnswer (rest: handled, then closed unanswered),
//                   status + body + headers (rest, upgrade),
//                   error {code, message} (realtime reply), disconnect {code, reason, reconnect}
import { checkCloseFrame } from './realtime/codes.js';

const TARGETS = new Set(['rest', 'realtime']);

function fieldMatches(wanted, actual) {
    if (wanted === undefined || wanted === '*') return true;
    if (typeof wanted === 'string' && wanted.endsWith('*')) {
        return String(actual ?? '').startsWith(wanted.slice(0, -1));
    }
    return String(wanted) === String(actual);
}

export function validateRule(rule) {
    if (!rule || typeof rule !== 'object') throw new Error('fault rule must be an object');
    if (!TARGETS.has(rule.target)) throw new Error('fault target must be "rest" or "realtime"');
    const action = rule.action ?? {};
    if (typeof action !== 'object') throw new Error('fault action must be an object');
    if (action.delayMs !== undefined && !(Number(action.delayMs) >= 0)) {
        throw new Error('fault delayMs must be a non-negative number');
    }
    if (action.status !== undefined && !(Number.isInteger(action.status) && action.status >= 100 && action.status <= 599)) {
        throw new Error('fault status must be an HTTP status code');
    }
    if (action.disconnect !== undefined) {
        checkCloseFrame(action.disconnect?.code, action.disconnect?.reason ?? '');
    }
    if (rule.times !== undefined && !(Number.isInteger(rule.times) && rule.times > 0)) {
        throw new Error('fault times must be a positive integer');
    }
}

export class Faults {
    #rules = [];
    #nextId = 1;

    add(rule) {
        validateRule(rule);
        const stored = {
            id: this.#nextId++,
            target: rule.target,
            match: { ...(rule.match ?? {}) },
            action: { ...(rule.action ?? {}) },
            remaining: rule.always ? Infinity : (rule.times ?? 1),
            hits: 0,
        };
        this.#rules.push(stored);
        return stored.id;
    }

    remove(id) {
        const before = this.#rules.length;
        this.#rules = this.#rules.filter((r) => r.id !== Number(id));
        return this.#rules.length !== before;
    }

    clear() {
        this.#rules = [];
    }

    list() {
        return this.#rules.map((r) => ({
            ...r,
            remaining: r.remaining === Infinity ? 'always' : r.remaining,
        }));
    }

    // Consumes one hit of the first rule matching the subject; returns its action or null.
    take(target, subject) {
        const rule = this.#rules.find(
            (r) =>
                r.target === target &&
                r.remaining > 0 &&
                Object.entries(r.match).every(([key, wanted]) => fieldMatches(wanted, subject[key])),
        );
        if (!rule) return null;
        rule.remaining -= 1;
        rule.hits += 1;
        if (rule.remaining <= 0) this.#rules = this.#rules.filter((r) => r !== rule);
        return rule.action;
    }
}

// Injected delays must not keep the process alive once the server has closed.
export function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms).unref());
}
