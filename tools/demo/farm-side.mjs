// The demo's farm side, run inside a network namespace of its own (see demo.mjs): a simulated
// farm of every firmware family farmsim plays, the fake cloud, and the agent pointed at both.
// It registers the farm's miners through the agent's local API as the console would, serves the
// console to the outside through a Unix socket, and reports on standard output, one JSON object
// a line:
//   {"event":"farm","miners":[{address,family,model,mac}]}
//   {"event":"registered","results":[{ip,status,message}]}
//   {"event":"ready","console":"/add"}
//   {"event":"cloud","registered":N,"publications":N,"perMiner":{id:{count,last}}}
//   {"event":"failed","error":TEXT}
// SIGTERM or SIGINT, or the end of standard input (the demo is gone), stop everything.

import { spawn } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { parseArgs } from 'node:util';

import { familyMix, startFarm } from '../farmsim/index.js';
import { startFakeCloud } from '../fakecloud/index.js';
import { relay } from './relay.mjs';

const API_TOKEN = '5e0d7c2a-8f41-4b6e-9d3a-0c7f1e2b4a6d';
const FARM_BASE = '127.0.4.1';
const AGENT_PORT = 8081;

const { values: options } = parseArgs({
    options: {
        agent: { type: 'string' },
        dir: { type: 'string' },
        count: { type: 'string', default: '12' },
        'report-every': { type: 'string', default: '5' },
    },
});

const report = (event) => process.stdout.write(`${JSON.stringify(event)}\n`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function agentRequest(method, pathname, body) {
    const data = body === undefined ? undefined : JSON.stringify(body);
    return new Promise((resolve, reject) => {
        const req = http.request(
            { host: '127.0.0.1', port: AGENT_PORT, method, path: pathname, agent: false, timeout: 120000,
                headers: data === undefined ? {} : { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) } },
            (res) => {
                let text = '';
                res.setEncoding('utf8');
                res.on('data', (d) => (text += d));
                res.on('end', () => {
                    try {
                        resolve({ status: res.statusCode, body: JSON.parse(text) });
                    } catch {
                        resolve({ status: res.statusCode, body: text });
                    }
                });
            },
        );
        req.on('timeout', () => req.destroy(new Error(`${method} ${pathname}: no answer in time`)));
        req.on('error', reject);
        req.end(data);
    });
}

function startAgent(dataDir, cloud) {
    const child = spawn(options.agent, [
        '--headless', '--data-dir', dataDir,
        '--cloud-url', cloud.restUrl, '--realtime-url', cloud.realtimeUrl,
    ], { stdio: ['ignore', 'ignore', 'inherit'] });
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    return { child, exited };
}

async function waitForListening(dataDir, agent) {
    const log = path.join(dataDir, 'vetrahub.log');
    for (let waited = 0; waited < 60000; waited += 100) {
        if (agent.child.exitCode !== null) throw new Error(`the agent ended with status ${agent.child.exitCode}`);
        if (existsSync(log) && readFileSync(log, 'utf8').includes('Running server on host')) return;
        await sleep(100);
    }
    throw new Error('the agent did not start its web service within a minute');
}

// As the console adds miners: enter the API token, scan the farm's addresses, add what was
// found with each miner's credentials.
async function registerFarm(farm) {
    const authorised = await agentRequest('POST', '/api/v1/devices/authorization', { token: API_TOKEN });
    if (authorised.status !== 200) throw new Error(`the agent refused the API token: ${JSON.stringify(authorised.body)}`);
    const miners = farm.list();
    const last = miners.at(-1).address;
    const scan = await agentRequest('POST', '/api/v1/devices/scan_network', {
        ips: [{ type: 'range', value: `${FARM_BASE}-${last}` }],
    });
    const found = scan.body?.result?.devices ?? [];
    const devices = found
        .filter((d) => d.type_code && d.type_code !== 'undefined')
        .map((d) => {
            const state = farm.get(d.ip);
            return { ip: d.ip, login: state.username ?? 'root', password: state.password ?? 'root', type_code: d.type_code, token: API_TOKEN };
        });
    const unidentified = found.filter((d) => !devices.some((m) => m.ip === d.ip)).map((d) => ({ ip: d.ip, status: 'ERROR', message: 'not identified by the scan' }));
    const missing = miners.filter((m) => !found.some((d) => d.ip === m.address)).map((m) => ({ ip: m.address, status: 'ERROR', message: 'not found by the scan' }));
    const appended = devices.length ? await agentRequest('POST', '/api/v1/devices/append', { devices }) : { body: {} };
    return [...(appended.body?.result?.devices ?? []), ...unidentified, ...missing];
}

function cloudView(cloud, since) {
    const publications = cloud.publications({}).filter((e) => e.seq > since);
    const perMiner = {};
    for (const event of publications) {
        const entry = (perMiner[event.deviceId] ??= { count: 0, last: null });
        entry.count += 1;
        entry.last = event.data;
    }
    const registered = cloud.miners().filter((m) => !m.destroyed);
    return {
        registered: registered.map((m) => ({ id: m.id, ip: m.ip, mac: m.mac, typeCode: m.typeCode })),
        publications: publications.length,
        perMiner,
        lastSeq: publications.at(-1)?.seq ?? since,
    };
}

async function main() {
    const dir = options.dir;
    const dataDir = path.join(dir, 'data');
    const count = Number(options.count);
    let cloud, farm, agent, consoleServer, timer;
    let stopping = false;
    const stop = async (status) => {
        if (stopping) return;
        stopping = true;
        clearInterval(timer);
        consoleServer?.close();
        if (agent && agent.child.exitCode === null) {
            agent.child.kill('SIGTERM');
            await Promise.race([agent.exited, sleep(10000)]);
            agent.child.kill('SIGKILL');
        }
        await farm?.close();
        await cloud?.close();
        process.exit(status);
    };
    process.on('SIGTERM', () => stop(0));
    process.on('SIGINT', () => stop(0));
    process.stdin.on('end', () => stop(0));
    process.stdin.resume();

    try {
        cloud = await startFakeCloud({ port: 0, tokens: { [API_TOKEN]: 'Demo Farm' } });
        farm = await startFarm({ base: FARM_BASE, miners: familyMix(count) });
        report({ event: 'farm', miners: farm.list().map(({ address, family, model, mac }) => ({ address, family, model, mac })) });

        agent = startAgent(dataDir, cloud);
        agent.exited.then((how) => {
            if (!stopping) {
                report({ event: 'failed', error: `the agent ended: ${JSON.stringify(how)}` });
                stop(1);
            }
        });
        await waitForListening(dataDir, agent);
        // The console, for the side outside this namespace.
        const socketPath = path.join(dir, 'console.sock');
        rmSync(socketPath, { force: true });
        consoleServer = await relay({ path: socketPath }, { port: AGENT_PORT, host: '127.0.0.1' });
        report({ event: 'registered', results: await registerFarm(farm) });
        report({ event: 'ready', dataDir, cloud: { restUrl: cloud.restUrl, controlUrl: cloud.controlUrl } });

        let since = 0;
        timer = setInterval(() => {
            const view = cloudView(cloud, since);
            since = view.lastSeq;
            report({ event: 'cloud', ...view });
        }, Number(options['report-every']) * 1000);
    } catch (error) {
        report({ event: 'failed', error: error.message });
        await stop(1);
    }
}

main();
