// The cloud side of the controller's integration tests: the fake cloud over TLS, miners
// registered with it through its REST API, and the agent's store rows for them.

import { request as httpsRequest } from 'node:https';
import { startFakeCloud } from '../../../tools/fakecloud/index.js';
import { query } from './agent.mjs';

export const API_TOKEN = '3d6f0a1b-2c4d-4e5f-8a9b-0c1d2e3f4a5b';

export async function startCloud() {
    return startFakeCloud({ port: 0, tls: true, tokens: { [API_TOKEN]: 'Integration Farm' } });
}

// The options that point the agent at `cloud`.
export function cloudArgs(cloud) {
    return ['--cloud-url', cloud.restUrl, '--realtime-url', cloud.realtimeUrl, '--ca-file', cloud.caFile];
}

function post(url, body, ca) {
    const payload = JSON.stringify(body);
    return new Promise((resolve, reject) => {
        const req = httpsRequest(
            url,
            { method: 'POST', ca, headers: { 'Content-Type': 'application/json', 'X-API-TOKEN': API_TOKEN } },
            (res) => {
                let text = '';
                res.setEncoding('utf8');
                res.on('data', (d) => (text += d));
                res.on('end', () => resolve({ status: res.statusCode, text }));
            },
        );
        req.on('error', reject);
        req.end(payload);
    });
}

// Registers the miner with the cloud as the web console's add would, and stores it for the
// agent. Resolves with {id, token}.
export async function registerAndStore(cloud, dataDir, miner, { password = 'root' } = {}) {
    const reply = await post(
        `${cloud.restUrl}/api/v1/miners/create/antminer_s19`,
        { id: 0, ip: miner.address, mac: miner.mac },
        cloud.ca,
    );
    if (reply.status !== 201) throw new Error(`registration failed: ${reply.status} ${reply.text}`);
    const { id, token } = JSON.parse(reply.text);
    storeDevice(dataDir, { id, ip: miner.address, mac: miner.mac, token, password });
    return { id, token };
}

const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;

export function storeDevice(dataDir, { id, ip, mac, token, user = 'root', password = 'root', model = 'antminer_s19' }) {
    query(
        dataDir,
        `INSERT INTO devices (id, ip, user, password, jwtoken, model, mac, correctpassword, tokenkey) VALUES (` +
            [id, quote(ip), quote(user), quote(password), quote(token), quote(model), quote(mac), 1, quote(API_TOKEN)].join(', ') +
            `);`,
    );
}

export function storedDevice(dataDir, id) {
    return query(dataDir, `SELECT id, ip, user, password, mac, correctpassword FROM devices WHERE id = ${Number(id)};`)[0];
}
