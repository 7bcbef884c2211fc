// In-memory state of the fake cloud: API tokens, miner types, registered miners, state reports.
import { DEFAULT_MINER_TYPES } from './catalogue.js';

function normalizedMac(mac) {
    if (typeof mac !== 'string') return null;
    const parts = mac.toLowerCase().split(/[:-]/);
    if (parts.length !== 6 || parts.some((p) => !/^[0-9a-f]{1,2}$/.test(p))) return null;
    return parts.map((p) => p.padStart(2, '0')).join(':');
}

export class Store {
    #initialTokens;
    #initialMinerTypes;

    constructor({ tokens = {}, minerTypes = DEFAULT_MINER_TYPES } = {}) {
        this.#initialTokens = { ...tokens };
        this.#initialMinerTypes = minerTypes.map((t) => ({ ...t }));
        this.reset();
    }

    reset() {
        this.tokens = new Map(Object.entries(this.#initialTokens));
        this.minerTypes = this.#initialMinerTypes.map((t) => ({ ...t }));
        this.miners = new Map();
        this.reports = new Map();
        this.nextMinerId = 1;
    }

    addToken(token, workspace) {
        this.tokens.set(String(token), String(workspace ?? ''));
    }

    removeToken(token) {
        return this.tokens.delete(String(token));
    }

    workspaceOf(token) {
        return this.tokens.get(token);
    }

    setMinerTypes(types) {
        this.minerTypes = types.map((t) => ({ id: t.id, title: t.title, code: t.code }));
    }

    findMinerType(code) {
        return this.minerTypes.find((t) => t.code === code);
    }

    // A miner with the same MAC address that is still registered under the same token.
    findActiveDuplicate(apiToken, mac) {
        const wanted = normalizedMac(mac);
        if (!wanted) return undefined;
        for (const miner of this.miners.values()) {
            if (!miner.destroyed && miner.apiToken === apiToken && normalizedMac(miner.mac) === wanted) {
                return miner;
            }
        }
        return undefined;
    }

    createMiner({ apiToken, typeCode, payload }) {
        const miner = {
            id: this.nextMinerId++,
            apiToken,
            typeCode,
            mac: typeof payload?.mac === 'string' ? payload.mac : null,
            ip: typeof payload?.ip === 'string' ? payload.ip : null,
            payload,
            deviceToken: null,
            createdAt: new Date().toISOString(),
            destroyed: false,
        };
        this.miners.set(miner.id, miner);
        this.reports.set(miner.id, []);
        return miner;
    }

    miner(id) {
        return this.miners.get(Number(id));
    }

    addReport(id, body) {
        const list = this.reports.get(Number(id));
        list.push(body);
        return list.length;
    }

    reportsOf(id) {
        return [...(this.reports.get(Number(id)) ?? [])];
    }

    destroyMiner(id) {
        const miner = this.miner(id);
        if (miner) miner.destroyed = true;
        return miner;
    }
}
