// Shared helpers of the fakecloud tests: plain HTTP(S) requests, registration of a miner through
// the REST API, WebSocket constructors for the official clients, and event waiting. Kept outside
// test/, where the test runner would take every file for a test file.
import { request as httpRequest } from 'node:http';
import { request as httpsRequest } from 'node:https';
import WebSocket from 'ws';

export const API_TOKEN = '6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b';
export const OTHER_TOKEN = '0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d';

// One HTTP exchange as the agent makes it: JSON content type on every request, optional token.
export function call(url, { method = 'GET', token, body, ca } = {}) {
    const target = new URL(url);
    const send = target.protocol === 'https:' ? httpsRequest : httpRequest;
    const headers = { 'Content-Type': 'application/json' };
    if (token) headers['X-API-TOKEN'] = token;
    const payload = body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body);
    return new Promise((resolve, reject) => {
        const req = send(target, { method, headers, ca }, (res) => {
            const chunks = [];
            res.on('data', (c) => chunks.push(c));
            res.on('end', () => {
                const text = Buffer.concat(chunks).toString('utf8');
                let json;
                try {
                    json = JSON.parse(text);
                } catch {
                    json = undefined;
                }
                resolve({ status: res.statusCode, text, json });
            });
        });
        req.on('error', reject);
        req.end(payload);
    });
}

export async function registerMiner(cloud, { token = API_TOKEN, typeCode = 'antminer_s19', mac, ca } = {}) {
    const payload = { id: 0, ip: '127.0.0.2', mac: mac ?? randomMac(), hub: true };
    const reply = await call(`${cloud.restUrl}/api/v1/miners/create/${typeCode}`, {
        method: 'POST',
        token,
        body: payload,
        ca: ca ?? cloud.ca ?? undefined,
    });
    if (reply.status !== 201) throw new Error(`registration failed: ${reply.status} ${reply.text}`);
    return { id: reply.json.id, token: reply.json.token, channels: cloud.channelsOf(reply.json.id) };
}

let macCounter = 0;
export function randomMac() {
    macCounter += 1;
    return `02:00:00:00:${(macCounter >> 8).toString(16).padStart(2, '0')}:${(macCounter & 255).toString(16).padStart(2, '0')}`;
}

// A WebSocket class for the official clients that trusts the given CA (they construct it with
// the URL alone).
export function webSocketTrusting(ca) {
    return class extends WebSocket {
        constructor(url, protocols) {
            super(url, protocols, { ca });
        }
    };
}

// Resolves with the arguments of the next event that passes the predicate.
export function nextEvent(emitter, name, predicate = () => true, timeoutMs = 5000) {
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
            emitter.removeListener(name, listener);
            reject(new Error(`no ${name} event within ${timeoutMs} ms`));
        }, timeoutMs);
        function listener(ctx) {
            if (!predicate(ctx)) return;
            clearTimeout(timer);
            emitter.removeListener(name, listener);
            resolve(ctx);
        }
        emitter.on(name, listener);
    });
}

export const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A bare WebSocket that records every frame it receives (split on line feeds) and how it closed.
export async function rawSocket(url, options = {}) {
    const ws = new WebSocket(url, options);
    const frames = [];
    const messages = [];
    let waiters = [];
    ws.on('message', (data) => {
        const text = data.toString('utf8');
        messages.push(text);
        for (const line of text.split('\n')) if (line.trim() !== '') frames.push(JSON.parse(line));
        waiters = waiters.filter((w) => !w());
    });
    const closed = new Promise((resolve) => ws.on('close', (code, reason) => resolve({ code, reason: reason.toString() })));
    await new Promise((resolve, reject) => {
        ws.once('open', resolve);
        ws.once('error', reject);
    });
    return {
        ws,
        frames,
        messages,
        closed,
        send: (value) => ws.send(typeof value === 'string' ? value : JSON.stringify(value)),
        // Waits for a frame that passes the predicate.
        frame(predicate, timeoutMs = 3000) {
            return new Promise((resolve, reject) => {
                const check = () => {
                    const found = frames.find(predicate);
                    if (found) resolve(found);
                    return Boolean(found);
                };
                if (check()) return;
                waiters.push(check);
                setTimeout(() => reject(new Error(`no matching frame; got ${JSON.stringify(frames)}`)), timeoutMs);
            });
        },
    };
}
