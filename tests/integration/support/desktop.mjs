// A private desktop for the status-bar menu's test: a virtual X display (Xvfb), a D-Bus session
// of its own (dbus-run-session) with a status-notifier watcher and host written for the test
// (status_notifier_host.py, over Debian's GLib bindings for Python), and a browser opener that
// records the pages it is asked to open instead of opening them.

import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { root } from './agent.mjs';

// Debian's interpreter, whatever else PATH offers: the GLib bindings are its package.
const PYTHON = '/usr/bin/python3';
const HOST_SCRIPT = path.join(root, 'tests/integration/support/status_notifier_host.py');

// Why this machine cannot run the desktop, or false.
export function missingDesktop() {
    for (const [tool, args] of [['Xvfb', ['-help']], ['dbus-run-session', ['--version']]]) {
        try {
            execFileSync(tool, args, { stdio: 'ignore' });
        } catch (error) {
            if (error.code === 'ENOENT') return `${tool} is not installed`;
        }
    }
    try {
        execFileSync(PYTHON, ['-c', 'from gi.repository import Gio'], { stdio: 'ignore' });
    } catch {
        return `${PYTHON} with GLib's bindings (python3-gi) is not installed`;
    }
    return false;
}

function lines(stream) {
    const queue = [];
    const waiters = [];
    const reader = readline.createInterface({ input: stream });
    reader.on('line', (line) => {
        const waiter = waiters.shift();
        if (waiter) waiter(line);
        else queue.push(line);
    });
    reader.on('close', () => {
        for (const waiter of waiters.splice(0)) waiter(null);
        queue.push(null);
    });
    return () => (queue.length ? Promise.resolve(queue.shift()) : new Promise((resolve) => waiters.push(resolve)));
}

function withDeadline(promise, ms, what) {
    let timer;
    const expired = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
    });
    return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

async function startDisplay() {
    const child = spawn('Xvfb', ['-displayfd', '1', '-nolisten', 'tcp', '-screen', '0', '800x600x24'], {
        stdio: ['ignore', 'pipe', 'ignore'],
    });
    const next = lines(child.stdout);
    const number = await withDeadline(next(), 30000, 'Xvfb to start');
    if (number === null) throw new Error('Xvfb ended before it announced its display');
    return { display: `:${number.trim()}`, child };
}

// The watcher's session bus. Services the bus starts on demand (accessibility) share the
// helper's standard output, so lines that are not its JSON are passed over.
async function startSession() {
    const child = spawn('dbus-run-session', ['--', PYTHON, HOST_SCRIPT], { stdio: ['pipe', 'pipe', 'pipe'] });
    let errors = '';
    child.stderr.on('data', (d) => (errors += d));
    const next = lines(child.stdout);
    const events = [];
    const replies = new Map();
    const eventWaiters = [];
    let ended = false;
    (async () => {
        for (let line; (line = await next()) !== null; ) {
            let message;
            try {
                message = JSON.parse(line);
            } catch {
                continue;
            }
            if (message.event) {
                events.push(message);
                for (const waiter of eventWaiters.splice(0)) waiter();
            } else if (replies.has(message.id)) {
                replies.get(message.id)(message);
                replies.delete(message.id);
            }
        }
        ended = true;
        for (const waiter of eventWaiters.splice(0)) waiter();
        for (const settle of replies.values()) settle({ error: `the status-notifier host ended: ${errors}` });
    })();

    async function waitForEvent(kind, ms) {
        const deadline = Date.now() + ms;
        for (;;) {
            const found = events.find((e) => e.event === kind);
            if (found) return found;
            if (ended) throw new Error(`the status-notifier host ended before "${kind}": ${errors}`);
            const left = deadline - Date.now();
            if (left <= 0) throw new Error(`timed out waiting for "${kind}" from the status-notifier host`);
            await withDeadline(new Promise((resolve) => eventWaiters.push(resolve)), left, kind).catch(() => {});
        }
    }

    let lastId = 0;
    function ask(request) {
        const id = ++lastId;
        const answer = new Promise((resolve) => replies.set(id, resolve));
        child.stdin.write(`${JSON.stringify({ id, ...request })}\n`);
        return withDeadline(answer, 30000, `${request.op} from the status-notifier host`).then((message) => {
            if (message.error) throw new Error(message.error);
            return message.reply;
        });
    }

    const ready = await waitForEvent('ready', 30000);
    return { bus: ready.bus, child, waitForEvent, ask, errors: () => errors };
}

// The opener the agent runs as xdg-open: it appends each URL to a file.
function recordingOpener() {
    const dir = mkdtempSync(path.join(os.tmpdir(), 'vetra-opener-'));
    const record = path.join(dir, 'opened');
    const script = path.join(dir, 'xdg-open');
    writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
    chmodSync(script, 0o755);
    return {
        dir,
        opened: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []),
    };
}

export async function startDesktop() {
    const display = await startDisplay();
    let session;
    try {
        session = await startSession();
    } catch (error) {
        display.child.kill();
        throw error;
    }
    const opener = recordingOpener();
    const runtimeDir = mkdtempSync(path.join(os.tmpdir(), 'vetra-runtime-'));
    return {
        session,
        opened: opener.opened,
        // What the agent needs to find this desktop. Accessibility services stay off: they are
        // not under test and start more bus services.
        env: {
            DISPLAY: display.display,
            DBUS_SESSION_BUS_ADDRESS: session.bus,
            XDG_RUNTIME_DIR: runtimeDir,
            NO_AT_BRIDGE: '1',
            PATH: `${opener.dir}:${process.env.PATH}`,
        },
        dirs: [opener.dir, runtimeDir],
        async close() {
            session.child.stdin.end();
            await new Promise((resolve) => {
                if (session.child.exitCode !== null) resolve();
                else session.child.once('exit', resolve);
                setTimeout(() => session.child.kill('SIGKILL'), 5000).unref();
            });
            display.child.kill();
        },
    };
}
