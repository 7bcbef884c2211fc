// The agent binary as the integration suites run it: a prepared data directory (its store
// already migrated, with the settings and tokens a test wants), a headless start, HTTP requests
// to its local API, and its log.
//
// The store is written with the sqlite3 command from the project's own migration files and the
// runner's version table, so the agent starts on the port the test chose.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, existsSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const agentBinary = path.resolve(process.env.VETRA_BIN ?? path.join(root, 'build/asan/src/cmd/vetrahub'));

// A suite's `skip`: false when it can run, else the first reason given. Off CI the suite is
// skipped with that reason; under CI (CI set) a missing part must not pass as a skip, so a test
// that fails with the reason is added to the file too.
export function skipUnlessPresent(...reasons) {
    const reason = reasons.find(Boolean) || false;
    if (reason && process.env.CI) {
        test(`what the suite needs is here: ${reason}`, () => {
            assert.fail(`${reason} (CI is set: a missing part fails the run)`);
        });
    }
    return reason;
}

export function missingPrerequisite() {
    if (!existsSync(agentBinary)) return `no agent binary at ${agentBinary} (set VETRA_BIN)`;
    try {
        execFileSync('sqlite3', ['-version'], { stdio: 'ignore' });
    } catch {
        return 'the sqlite3 command is not installed';
    }
    return false;
}

export async function freePort(host = '127.0.0.1') {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.once('error', reject);
        server.listen(0, host, () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

function upSection(text) {
    const start = text.indexOf('-- +migrate Up');
    const end = text.indexOf('-- +migrate Down');
    return text.slice(start, end === -1 ? undefined : end);
}

const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;

// A data directory whose store holds the settings `config` (column names as in the store) and
// the API tokens `tokens` ({key: workspace}).
export function prepareDataDir({ config = {}, tokens = {} } = {}) {
    const dir = mkdtempSync(path.join(os.tmpdir(), 'vetra-it-'));
    const migrations = path.join(root, 'src/database/migration');
    const files = readdirSync(migrations).filter((f) => f.endsWith('.sql')).sort();
    let sql = files.map((f) => upSection(readFileSync(path.join(migrations, f), 'utf8'))).join('\n');
    const last = Number.parseInt(files.at(-1), 10);
    sql += `
CREATE TABLE IF NOT EXISTS schema_migrations (version uint64, dirty bool);
CREATE UNIQUE INDEX IF NOT EXISTS version_unique ON schema_migrations (version);
INSERT INTO schema_migrations (version, dirty) VALUES (${last}, 0);
`;
    for (const [column, value] of Object.entries(config)) {
        sql += `UPDATE configs SET ${column} = ${typeof value === 'boolean' ? Number(value) : value} WHERE id = 1;\n`;
    }
    for (const [key, name] of Object.entries(tokens)) {
        sql += `INSERT INTO tokens (key, name) VALUES (${quote(key)}, ${quote(name)});\n`;
    }
    execFileSync('sqlite3', [path.join(dir, 'devices.db')], { input: sql });
    return dir;
}

// Runs `sql` on the agent's store; rows come back as objects. The agent may be writing at the
// same moment, so the reader waits for its lock instead of failing with "database is locked".
export function query(dataDir, sql) {
    const args = ['-json', '-cmd', '.timeout 10000', path.join(dataDir, 'devices.db'), sql];
    const out = execFileSync('sqlite3', args, { encoding: 'utf8' });
    return out.trim() ? JSON.parse(out) : [];
}

export function readLog(dataDir) {
    const file = path.join(dataDir, 'vetrahub.log');
    return existsSync(file) ? readFileSync(file, 'utf8') : '';
}

export async function waitFor(predicate, { timeoutMs = 30000, intervalMs = 50, what = 'condition' } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        const value = await predicate();
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await new Promise((r) => setTimeout(r, intervalMs));
    }
}

// Starts the agent on `dataDir` (headless unless told otherwise); resolves once its web service
// listens.
// `launcher` runs the agent through another program (e.g. ['prlimit', '--nofile=64:128', '--']).
export async function startAgent(dataDir, { args = [], env = {}, headless = true, launcher = [] } = {}) {
    const command = [...launcher, agentBinary, ...(headless ? ['--headless'] : []), '--data-dir', dataDir, ...args];
    const child = spawn(command[0], command.slice(1), {
        env: { ...process.env, ...env },
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    const agent = {
        child,
        exited,
        output: () => output,
        log: () => readLog(dataDir),
        async stop() {
            if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
            return exited;
        },
    };
    const ended = exited.then((how) => ({ ended: how }));
    const listening = waitFor(() => /Running server on host/.test(agent.log()), { what: 'the agent to listen' });
    const first = await Promise.race([listening, ended]);
    if (first && first.ended) {
        throw Object.assign(new Error(`agent exited early: ${JSON.stringify(first.ended)}\n${output}`), { agent });
    }
    return agent;
}

// One HTTP request; resolves with {status, headers, body}. `host` overrides the Host header.
export function request(port, method, pathname, { body, headers = {}, address = '127.0.0.1' } = {}) {
    return new Promise((resolve, reject) => {
        const data = body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body);
        const req = http.request(
            { host: address, port, method, path: pathname, agent: false, headers: {
                ...(data !== undefined ? { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) } : {}),
                ...headers,
            } },
            (res) => {
                let text = '';
                res.setEncoding('utf8');
                res.on('data', (d) => (text += d));
                res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
            },
        );
        req.on('error', reject);
        if (data !== undefined) req.write(data);
        req.end();
    });
}

export const json = (answer) => JSON.parse(answer.body);

export function removeDir(dir) {
    rmSync(dir, { recursive: true, force: true });
}

// A non-loopback IPv4 address of this machine, or null.
export function machineAddress() {
    for (const entries of Object.values(os.networkInterfaces())) {
        for (const entry of entries ?? []) {
            if (entry.family === 'IPv4' && !entry.internal) return entry.address;
        }
    }
    return null;
}
