#!/usr/bin/env node
// The whole flow in one command: a simulated farm of mixed models, the fake cloud and the agent,
// with the farm's miners registered, the console on this machine and the fake cloud's view of
// what the agent publishes printed as it arrives. Ctrl-C stops everything.
//
// The farm needs the miners' own ports (80, 4028) on many loopback addresses, and the agent
// its console port: they all run in a network namespace of their own (farm-side.mjs), so the
// demo collides with nothing on this machine and needs no root (an unprivileged user gets a
// user namespace for it). The console reaches this machine's 127.0.0.1 through a Unix socket.
//
//   node tools/demo/demo.mjs --agent build/release/src/cmd/vetrahub [--count 12] [--port 8081]
//                            [--no-open] [--keep] [--report-every 5]

import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { relay } from './relay.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

const USAGE = `usage: node tools/demo/demo.mjs --agent PATH [options]
  --agent PATH        the vetrahub program
  --count N           simulated miners (default 12), the firmware families in turn
  --port N            console port on 127.0.0.1 of this machine (default 8081; 0: any free one)
  --no-open           print the console's address without opening a browser
  --keep              keep the agent's data directory (its store and log) at the end
  --report-every S    seconds between two reports of the cloud's view (default 5)`;

function parseOptions() {
    const { values } = parseArgs({
        options: {
            agent: { type: 'string' },
            count: { type: 'string', default: '12' },
            port: { type: 'string', default: '8081' },
            'no-open': { type: 'boolean', default: false },
            keep: { type: 'boolean', default: false },
            'report-every': { type: 'string', default: '5' },
            help: { type: 'boolean', short: 'h' },
        },
    });
    if (values.help) {
        console.log(USAGE);
        process.exit(0);
    }
    for (const name of ['count', 'port', 'report-every']) {
        if (!/^\d+$/.test(values[name])) throw new Error(`--${name} must be a whole number`);
    }
    if (!values.agent) throw new Error('--agent is needed');
    if (Number(values.count) < 1) throw new Error('--count must be at least 1');
    return values;
}

// The command that runs `argv` in a network namespace of its own with its loopback up.
function inOwnNetwork(argv) {
    const unshare = process.getuid() === 0 ? ['unshare', '--net'] : ['unshare', '--user', '--map-root-user', '--net'];
    return [...unshare, 'sh', '-c', 'ip link set lo up && exec "$@"', 'vetra-demo', ...argv];
}

function namespaceProblem() {
    try {
        execFileSync(inOwnNetwork(['true'])[0], inOwnNetwork(['true']).slice(1), { stdio: 'pipe' });
        return null;
    } catch (error) {
        return String(error.stderr || error.message).trim();
    }
}

function openBrowser(url) {
    if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) return false;
    const child = spawn('xdg-open', [url], { stdio: 'ignore', detached: true });
    child.on('error', () => {});
    child.unref();
    return true;
}

// One line of what a miner last published: its rate summed over its chains, its hottest chip,
// its firmware and uptime.
function describePayload(payload) {
    if (!payload) return '';
    const chains = Array.isArray(payload.chains) ? payload.chains : [];
    const rate = chains.reduce((sum, chain) => sum + (Number(chain.rate) || 0), 0);
    const hottest = Math.max(...chains.map((chain) => Number(chain.tempChip) || 0), 0);
    return [
        `${chains.length} chains`,
        `rate ${rate.toFixed(1)}`,
        hottest ? `chips up to ${hottest} °C` : null,
        payload.firmwareVersion ? `firmware ${payload.firmwareVersion}` : null,
        payload.uptime ? `up ${payload.uptime}` : null,
    ].filter(Boolean).join(', ');
}

const clock = () => new Date().toTimeString().slice(0, 8);

function printEvent(event, state) {
    switch (event.event) {
        case 'farm': {
            const byFamily = {};
            for (const miner of event.miners) byFamily[miner.family] = (byFamily[miner.family] ?? 0) + 1;
            const families = Object.entries(byFamily).map(([family, n]) => `${family}: ${n}`).join(', ');
            console.log(`Farm: ${event.miners.length} simulated miners (${families})`);
            for (const miner of event.miners) {
                console.log(`  ${miner.address.padEnd(13)} ${miner.family.padEnd(10)} ${miner.model.padEnd(20)} ${miner.mac}`);
            }
            state.miners = event.miners;
            break;
        }
        case 'registered': {
            const ok = event.results.filter((r) => r.status === 'OK');
            console.log(`Registered ${ok.length} of ${state.miners.length} miners through the agent's local API (scan, then add)`);
            for (const failed of event.results.filter((r) => r.status !== 'OK')) {
                console.log(`  ${failed.ip}: ${failed.message}`);
            }
            break;
        }
        case 'cloud': {
            const silent = event.registered.filter((miner) => !event.perMiner[miner.id]);
            console.log(`[${clock()}] cloud: ${event.registered.length} miners registered, ` +
                `${event.publications} telemetry publications in the last ${state.every} s` +
                (silent.length && silent.length < event.registered.length ? `; nothing from ${silent.map((m) => m.ip).join(' ')}` : ''));
            for (const [id, entry] of Object.entries(event.perMiner)) state.lastPayload.set(Number(id), entry.last);
            // The whole table once every miner has published, then a line a report.
            const managed = event.registered.length && event.registered.every((m) => state.lastPayload.has(m.id));
            if (!state.tableShown && managed) {
                state.tableShown = true;
                for (const miner of event.registered) {
                    console.log(`  #${String(miner.id).padEnd(3)} ${String(miner.ip).padEnd(13)} ` +
                        `${String(miner.typeCode).padEnd(20)} ${describePayload(state.lastPayload.get(miner.id))}`);
                }
                console.log(`  (every miner managed ${Math.round((Date.now() - state.started) / 1000)} s after the demo started)`);
            }
            break;
        }
        case 'failed':
            console.error(`demo: ${event.error}`);
            break;
        default:
            break;
    }
}

async function main() {
    const started = Date.now();
    let options;
    try {
        options = parseOptions();
    } catch (error) {
        console.error(`demo: ${error.message}\n${USAGE}`);
        process.exit(2);
    }
    const problem = namespaceProblem();
    if (problem) {
        console.error(`demo: the farm runs in a network namespace of its own, which this machine refuses: ${problem}`);
        console.error('demo: on Debian, unprivileged user namespaces need kernel.unprivileged_userns_clone=1; or run the demo as root');
        process.exit(1);
    }

    const dir = mkdtempSync(path.join(os.tmpdir(), 'vetra-demo-'));
    const socketPath = path.join(dir, 'console.sock');
    const [command, ...args] = inOwnNetwork([
        process.execPath, path.join(here, 'farm-side.mjs'),
        '--agent', path.resolve(options.agent), '--dir', dir,
        '--count', options.count, '--report-every', options['report-every'],
    ]);
    // A process group of its own: Ctrl-C reaches this process only, which stops the farm side in
    // order. Should this process die first, the farm side sees its standard input close.
    const farmSide = spawn(command, args, { stdio: ['pipe', 'pipe', 'inherit'], detached: true });
    const ended = new Promise((resolve) => farmSide.on('exit', (code, signal) => resolve(code ?? (signal ? 1 : 0))));
    let forwarder = null;
    let stopping = false;
    const finish = async (status) => {
        if (stopping) return;
        stopping = true;
        forwarder?.close();
        if (farmSide.exitCode === null && farmSide.signalCode === null) farmSide.kill('SIGTERM');
        const result = await Promise.race([ended, new Promise((r) => setTimeout(() => r('late'), 20000))]);
        if (result === 'late') farmSide.kill('SIGKILL');
        if (options.keep) console.log(`Kept: ${path.join(dir, 'data')}`);
        else rmSync(dir, { recursive: true, force: true });
        process.exit(status);
    };
    process.on('SIGINT', () => {
        console.log('\nStopping the agent, the farm and the cloud...');
        finish(0);
    });
    process.on('SIGTERM', () => finish(0));
    ended.then((status) => {
        if (!stopping) {
            console.error(`demo: the farm side ended with status ${status}`);
            finish(1);
        }
    });

    const state = { miners: [], started, every: options['report-every'], tableShown: false, lastPayload: new Map() };
    const lines = readline.createInterface({ input: farmSide.stdout });
    for await (const line of lines) {
        let event;
        try {
            event = JSON.parse(line);
        } catch {
            continue;
        }
        printEvent(event, state);
        if (event.event === 'ready') {
            // This machine's end of the console: carried to the farm side's socket.
            forwarder = await relay({ port: Number(options.port), host: '127.0.0.1' }, { path: socketPath }).catch(async (error) => {
                console.error(`demo: the console cannot listen on 127.0.0.1:${options.port}: ${error.message} (--port)`);
                await finish(1);
            });
            const url = `http://127.0.0.1:${forwarder.address().port}/`;
            const opened = !options['no-open'] && openBrowser(`${url}miners`);
            console.log(`Console: ${url}${opened ? ' (opened in the browser)' : ''}`);
            console.log(`The agent's store and log: ${path.join(dir, 'data')}${options.keep ? '' : ' (removed at the end; --keep keeps them)'}`);
            console.log(`The fake cloud's view of what the agent publishes follows every ${options['report-every']} s. Ctrl-C stops everything.`);
        }
    }
}

main();
