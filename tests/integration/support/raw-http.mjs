// HTTP as a broken or hostile client writes it: exact bytes on a plain TCP connection (duplicate
// headers, escapes, bodies that never come), and the answer read back.

import net from 'node:net';

// Parses one answer out of `text`, or null while it is incomplete.
function parseAnswer(text) {
    const headEnd = text.indexOf('\r\n\r\n');
    if (headEnd < 0) return null;
    const [statusLine, ...fields] = text.slice(0, headEnd).split('\r\n');
    const headers = {};
    for (const field of fields) {
        const colon = field.indexOf(':');
        headers[field.slice(0, colon).toLowerCase()] = field.slice(colon + 1).trim();
    }
    const length = Number(headers['content-length'] ?? 0);
    if (text.length < headEnd + 4 + length) return null;
    return { status: Number(statusLine.split(' ')[1]), headers, body: text.slice(headEnd + 4, headEnd + 4 + length) };
}

// Sends `bytes` to 127.0.0.1:`port` and resolves with the answer {status, headers, body}.
export function rawExchange(port, bytes, { timeoutMs = 10000 } = {}) {
    return new Promise((resolve, reject) => {
        const socket = net.connect(port, '127.0.0.1');
        let text = '';
        const timer = setTimeout(() => {
            socket.destroy();
            reject(new Error(`no answer within ${timeoutMs} ms`));
        }, timeoutMs);
        socket.setEncoding('latin1');
        socket.on('data', (chunk) => {
            text += chunk;
            const answer = parseAnswer(text);
            if (answer) {
                clearTimeout(timer);
                socket.destroy();
                resolve(answer);
            }
        });
        socket.on('error', (error) => {
            clearTimeout(timer);
            reject(error);
        });
        socket.on('close', () => {
            clearTimeout(timer);
            reject(new Error(`closed without an answer: ${JSON.stringify(text)}`));
        });
        socket.write(bytes, 'latin1');
    });
}

// A connection that sends `head` at once and then `text` one character every `everyMs`;
// `closed` resolves with the time (ms from the start) at which the agent dropped it.
export function trickle(port, text, everyMs, { head = '' } = {}) {
    const socket = net.connect(port, '127.0.0.1');
    const started = Date.now();
    if (head) socket.write(head);
    let at = 0;
    const timer = setInterval(() => {
        if (at < text.length) socket.write(text[at]);
        at += 1;
    }, everyMs);
    socket.on('error', () => {});
    socket.on('data', () => {});
    const closed = new Promise((resolve) =>
        socket.on('close', () => {
            clearInterval(timer);
            resolve(Date.now() - started);
        }),
    );
    return {
        closed,
        stop() {
            clearInterval(timer);
            socket.destroy();
        },
    };
}
