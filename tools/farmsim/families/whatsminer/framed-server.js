// API 3's transport on TCP 4433: every message both ways is a 4-byte little-endian length and
// the JSON; a zero length is a heartbeat. Connections stay open for more requests and close
// after `idleCloseMs` without one; at most `maxClients` at once (one more is closed at once).
// The miner's faults for this port (state.faults.web) apply: silent, slow, garbage, truncated,
// empty; "refusing" closes the listener itself (miner-host.js).
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import { CLOSE, GARBAGE_TEXT, HANG, truncateBytes } from '../../lib/reply-text.js';
import { handleApi3 } from './api3.js';

const MAX_FRAME_BYTES = 64 * 1024;

export function frame(text) {
  const body = Buffer.from(text);
  const length = Buffer.alloc(4);
  length.writeUInt32LE(body.length);
  return Buffer.concat([length, body]);
}

export function createFramedServer({ state, log, reconcile }) {
  const sockets = new Set();
  const server = net.createServer((socket) => {
    if (sockets.size >= state().maxClients) {
      socket.destroy();
      return;
    }
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => socket.destroy());
    socket.setTimeout(state().idleCloseMs, () => socket.destroy());
    let pending = Buffer.alloc(0);
    let turn = Promise.resolve();

    const answer = async (text) => {
      const miner = state();
      const entry = log({ port: 'api3', command: null, raw: text });
      const fault = miner.faults.web;
      if (fault.kind === 'silent') return;
      if (fault.delayMs) await sleep(fault.delayMs);
      if (socket.destroyed) return;
      if (fault.kind === 'empty') {
        socket.destroy();
        return;
      }
      const reply = handleApi3(miner, text, { now: Date.now(), entry });
      reconcile();
      if (reply === HANG) return;
      if (reply === CLOSE) {
        socket.destroy();
        return;
      }
      const bytes = frame(fault.kind === 'garbage' ? GARBAGE_TEXT : JSON.stringify(reply.archive ? reply.answer : reply));
      if (fault.kind === 'truncated') {
        socket.end(truncateBytes(bytes));
        return;
      }
      socket.write(bytes);
      // The log download: its archive follows the answer in pieces of 10 KB.
      if (reply.archive) {
        for (let at = 0; at < reply.archive.length; at += 10240) socket.write(reply.archive.subarray(at, at + 10240));
      }
    };

    socket.on('data', (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      while (pending.length >= 4) {
        const length = pending.readUInt32LE(0);
        if (length > MAX_FRAME_BYTES) {
          socket.destroy();
          return;
        }
        if (pending.length < 4 + length) break;
        const text = pending.subarray(4, 4 + length).toString('utf8');
        pending = pending.subarray(4 + length);
        if (length === 0) continue; // heartbeat
        // Requests on one connection are answered in order.
        turn = turn.then(() => answer(text)).catch((error) => {
          console.error('farmsim: whatsminer api3 handler failed:', error);
          socket.destroy();
        });
      }
    });
  });
  server.destroyAll = () => {
    for (const socket of sockets) socket.destroy();
  };
  return server;
}
