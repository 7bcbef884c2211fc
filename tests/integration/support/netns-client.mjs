// A client on another computer of the farm LAN: runs inside a network namespace of its own and
// talks to the agent over a veth pair. Started by the test with
// `ip netns exec <ns> node netns-client.mjs`.
//
// Reads one command per line on standard input and answers each with one JSON line carrying the
// same "id":
//   {"id", "request": {host, port, method, path, headers, body, localAddress}}
//       → {"id", "status", "headers", "body"} or {"id", "error"}
//   {"id", "trickle": {host, port, sources: [ipv4...], perSource, everyMs, text}}
//       holds perSource connections from each source address, each sending `text` one byte
//       every `everyMs` and opening again when the agent drops it → {"id", "holding": n}
//   {"id", "stopTrickle": true} → {"id", "opened", "dropped", "open"}

import http from 'node:http';
import net from 'node:net';
import readline from 'node:readline';

const say = (message) => process.stdout.write(`${JSON.stringify(message)}\n`);

function request({ host, port, method = 'GET', path, headers = {}, body, localAddress }) {
    return new Promise((resolve, reject) => {
        const data = body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body);
        const req = http.request(
            {
                host, port, method, path, localAddress, agent: false,
                headers: {
                    ...(data !== undefined ? { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) } : {}),
                    ...headers,
                },
            },
            (res) => {
                let text = '';
                res.setEncoding('utf8');
                res.on('data', (d) => (text += d));
                res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
            },
        );
        req.setTimeout(30000, () => req.destroy(new Error('no answer within 30 s')));
        req.on('error', reject);
        if (data !== undefined) req.write(data);
        req.end();
    });
}

let trickling = null;

function startTrickle({ host, port, sources, perSource, everyMs, text }) {
    const state = { opened: 0, dropped: 0, sockets: new Set(), stopped: false, timer: null };
    const open = (source) => {
        if (state.stopped) return;
        const socket = net.connect({ host, port, localAddress: source });
        socket.position = 0;
        state.opened += 1;
        state.sockets.add(socket);
        socket.on('error', () => {});
        socket.on('data', () => {});
        socket.on('close', () => {
            state.sockets.delete(socket);
            if (state.stopped) return;
            state.dropped += 1;
            setTimeout(() => open(source), 50);
        });
    };
    for (const source of sources) for (let i = 0; i < perSource; i += 1) open(source);
    state.timer = setInterval(() => {
        for (const socket of state.sockets) {
            if (!socket.connecting && !socket.destroyed) {
                socket.write(text[socket.position % text.length]);
                socket.position += 1;
            }
        }
    }, everyMs);
    return state;
}

function stopTrickle(state) {
    state.stopped = true;
    clearInterval(state.timer);
    const open = state.sockets.size;
    for (const socket of state.sockets) socket.destroy();
    return { opened: state.opened, dropped: state.dropped, open };
}

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', async (line) => {
    let command;
    try {
        command = JSON.parse(line);
        if (command.request) {
            say({ id: command.id, ...(await request(command.request)) });
        } else if (command.trickle) {
            trickling = startTrickle(command.trickle);
            say({ id: command.id, holding: trickling.sockets.size });
        } else if (command.stopTrickle) {
            say({ id: command.id, ...(trickling ? stopTrickle(trickling) : {}) });
            trickling = null;
        }
    } catch (error) {
        say({ id: command?.id, error: error.message });
    }
});
lines.on('close', () => {
    if (trickling) stopTrickle(trickling);
    process.exit(0);
});
