// What packaging/monitoring ships, against the real tools: the alert rules pass `promtool check
// rules` and fire in `promtool test rules`; a real Prometheus on another (namespaced) computer
// scrapes the hub with a Bearer key while it manages simulated miners, a wrong key is refused,
// and every query of the Grafana dashboard returns data.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startFakeCloud } from '../../tools/fakecloud/index.js';
import { startFarm } from '../../tools/farmsim/index.js';
import {
    freePort, json, missingPrerequisite, prepareDataDir, removeDir, request, root, skipUnlessPresent, startAgent, waitFor,
} from './support/agent.mjs';
import { namespaceProblem } from './support/netns.mjs';

const TOKEN = '3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b';
const WRONG = '00000000-0000-4000-8000-000000000000';
const monitoring = path.join(root, 'packaging/monitoring');
// Two SHA-256 miners and a scrypt one: the farm's totals come per algorithm.
const TYPE_CODES = { 'Antminer S19j Pro': 'antminer_s19j_pro', 'Antminer S19 Pro': 'antminer_s19_pro', 'Antminer L3+': 'antminer_l3_plus' };

function missingTool(name) {
    return spawnSync(name, ['--version'], { stdio: 'ignore' }).error
        ? `${name} is not installed (scripts/bootstrap installs Debian's prometheus package)`
        : false;
}

describe('the alert rules', { skip: skipUnlessPresent(missingTool('promtool')) }, () => {
    test('pass promtool check rules', () => {
        const out = execFileSync('promtool', ['check', 'rules', 'vetrahub-alerts.yml'], { cwd: monitoring, encoding: 'utf8' });
        assert.match(out, /SUCCESS: 7 rules found/);
    });

    test('fire on the series of their unit tests, and only there', () => {
        const run = spawnSync('promtool', ['test', 'rules', 'vetrahub-alerts.test.yml'], { cwd: monitoring, encoding: 'utf8' });
        assert.equal(run.status, 0, run.stdout + run.stderr);
        // Every alert has a case that fires it.
        const rules = readFileSync(path.join(monitoring, 'vetrahub-alerts.yml'), 'utf8');
        const cases = readFileSync(path.join(monitoring, 'vetrahub-alerts.test.yml'), 'utf8');
        for (const [, name] of rules.matchAll(/- alert: (\w+)/g)) {
            assert.match(cases, new RegExp(`alertname: ${name}\\n\\s+exp_alerts:\\n\\s+- exp_labels`), name);
        }
    });
});

// A named network namespace joined to this one by a veth pair: the Prometheus inside it is
// another computer to the hub.
function peerNamespace(subnet) {
    const tag = String(process.pid % 100000);
    const ns = `vetra-prom-${tag}`;
    const ip = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });
    ip('netns', 'add', ns);
    const handle = {
        ns, hub: `${subnet}.1`, peer: `${subnet}.2`,
        close() {
            try { ip('link', 'del', `vp${tag}h`); } catch { /* gone with the namespace */ }
            try { ip('netns', 'del', ns); } catch { /* already gone */ }
        },
    };
    try {
        ip('link', 'add', `vp${tag}h`, 'type', 'veth', 'peer', 'name', `vp${tag}p`);
        ip('link', 'set', `vp${tag}p`, 'netns', ns);
        ip('addr', 'add', `${handle.hub}/24`, 'dev', `vp${tag}h`);
        ip('link', 'set', `vp${tag}h`, 'up');
        ip('-n', ns, 'link', 'set', 'lo', 'up');
        ip('-n', ns, 'addr', 'add', `${handle.peer}/24`, 'dev', `vp${tag}p`);
        ip('-n', ns, 'link', 'set', `vp${tag}p`, 'up');
    } catch (error) {
        handle.close();
        throw error;
    }
    return handle;
}

const queryOf = (expr, miner) => expr.replaceAll('$miner', String(miner));
const metricNames = (expr) => [...expr.matchAll(/\b(vetra_\w+|up)\b/g)].map((m) => m[1]);

describe('a Prometheus on another computer', {
    skip: skipUnlessPresent(missingPrerequisite(), missingTool('prometheus'), namespaceProblem()),
}, () => {
    let cloud, farm, dir, agent, port, peer, prometheus, promDir, promLog = '';
    const promQuery = async (expr) => {
        const answer = await request(9090, 'GET', `/api/v1/query?query=${encodeURIComponent(expr)}`, { address: peer.peer });
        assert.equal(answer.status, 200, answer.body);
        return json(answer).data.result;
    };

    before(async () => {
        cloud = await startFakeCloud({ port: 0, tokens: { [TOKEN]: 'North Farm' } });
        farm = await startFarm({
            count: 0, base: '127.0.66.1', controlPort: 0,
            miners: Object.keys(TYPE_CODES).map((model) => ({ model, password: 'qvjx' })),
        });
        port = await freePort();
        // Listening on every interface, as a hub that other computers reach.
        dir = prepareDataDir({ config: { port, wsWriteTimeout: 5000, networkLocalListing: false }, tokens: { [TOKEN]: 'North Farm' } });
        agent = await startAgent(dir, { args: ['--cloud-url', cloud.restUrl, '--realtime-url', cloud.realtimeUrl] });
        const devices = farm.list().map((miner) => ({ ip: miner.address, login: 'root', password: 'qvjx', type_code: TYPE_CODES[miner.model], token: TOKEN }));
        const added = json(await request(port, 'POST', '/api/v1/devices/append', { body: { devices } }));
        assert.deepEqual(added.result.devices.map((d) => d.status), ['OK', 'OK', 'OK']);

        peer = peerNamespace('10.231.77');
        promDir = mkdtempSync(path.join(os.tmpdir(), 'vetra-prom-'));
        writeFileSync(path.join(promDir, 'key'), `${TOKEN}\n`);
        writeFileSync(path.join(promDir, 'prometheus.yml'), [
            'global: {scrape_interval: 1s, evaluation_interval: 1s}',
            'rule_files: [' + JSON.stringify(path.join(monitoring, 'vetrahub-alerts.yml')) + ']',
            'scrape_configs:',
            '  - job_name: vetrahub',
            '    authorization: {type: Bearer, credentials_file: ' + JSON.stringify(path.join(promDir, 'key')) + '}',
            `    static_configs: [{targets: ['${peer.hub}:${port}']}]`,
            '  - job_name: wrong-key',
            `    authorization: {type: Bearer, credentials: '${WRONG}'}`,
            `    static_configs: [{targets: ['${peer.hub}:${port}']}]`,
            '',
        ].join('\n'));
        prometheus = spawn('ip', ['netns', 'exec', peer.ns, 'prometheus',
            `--config.file=${path.join(promDir, 'prometheus.yml')}`, `--storage.tsdb.path=${path.join(promDir, 'data')}`,
            `--web.listen-address=${peer.peer}:9090`], { stdio: ['ignore', 'pipe', 'pipe'] });
        prometheus.stderr.on('data', (d) => (promLog += d));
        prometheus.stdout.on('data', (d) => (promLog += d));
    });
    after(async () => {
        if (prometheus && prometheus.exitCode === null) {
            prometheus.kill('SIGTERM');
            await new Promise((resolve) => prometheus.once('exit', resolve));
        }
        peer?.close();
        await agent?.stop();
        await farm?.close();
        await cloud?.close();
        if (dir) removeDir(dir);
        if (promDir) removeDir(promDir);
    });

    test('scrapes the hub with the stored key and is refused with another', async () => {
        const targets = async () => {
            const answer = await request(9090, 'GET', '/api/v1/targets', { address: peer.peer }).catch(() => null);
            return answer?.status === 200 ? json(answer).data.activeTargets : null;
        };
        const settled = await waitFor(async () => {
            const list = await targets();
            return list?.length === 2 && list.every((t) => t.health !== 'unknown') ? list : null;
        }, { timeoutMs: 30000, what: `both targets scraped (prometheus: ${promLog.slice(-400)})` });
        const health = Object.fromEntries(settled.map((t) => [t.labels.job, t]));
        assert.equal(health.vetrahub.health, 'up', health.vetrahub.lastError);
        assert.equal(health['wrong-key'].health, 'down');
        assert.match(health['wrong-key'].lastError, /401/);
        // The scrape came from the other computer's address, not loopback.
        assert.equal(new URL(health.vetrahub.scrapeUrl).hostname, peer.hub);
    });

    test('every query of the dashboard returns data', async () => {
        // Readings for every miner, and rates over a few scrapes.
        await waitFor(async () => (await promQuery('count(vetra_miner_board_hashrate_hashes_per_second)'))[0]?.value[1] >= 3, {
            timeoutMs: 60000, what: 'the miners\' boards in Prometheus',
        });
        await new Promise((resolve) => setTimeout(resolve, 6000));
        const exported = new Set((await promQuery('count by (__name__) ({job="vetrahub"})')).map((s) => s.metric.__name__));
        const miner = (await promQuery('vetra_miner_info'))[0].metric.device_id;
        const dashboard = JSON.parse(readFileSync(path.join(monitoring, 'vetrahub-dashboard.json'), 'utf8'));
        let checked = 0;
        for (const panel of dashboard.panels) {
            for (const target of panel.targets ?? []) {
                const names = metricNames(target.expr).filter((name) => name !== 'up');
                const unknown = names.filter((name) => !exported.has(name));
                assert.deepEqual(unknown, [], `${panel.title}: ${unknown} is not exported`);
                const result = await promQuery(queryOf(target.expr, miner));
                assert.ok(result.length > 0, `${panel.title}: ${target.expr} returned nothing`);
                checked += 1;
            }
        }
        assert.ok(checked >= 20, `only ${checked} queries checked`);
        // The miner's series carry what the drill-down shows.
        const info = (await promQuery(`vetra_miner_info{device_id="${miner}"}`))[0].metric;
        assert.equal(info.family, 'stock');
        assert.match(info.pool, /^stratum\+tcp:\/\//);
        assert.match(info.mac, /^[0-9a-f]{2}(:[0-9a-f]{2}){5}$/i);
    });
});
