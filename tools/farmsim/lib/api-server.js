// The miner API transport: one command per TCP connection, the reply followed by a NUL
// byte, then the server closes. The command is complete when a JSON object closes, or
// when the client ends its side, whichever comes first.
import net from 'node:net';

const MAX_COMMAND_BYTES = 64 * 1024;

// Index just past the end of the first complete command, or -1 while more is needed.
// A JSON command ends where its top-level object closes; anything else (the old
// "command|parameter" text form) ends at a line feed.
export function endOfCommand(text) {
  const start = text.search(/\S/);
  if (start < 0) return -1;
  if (text[start] !== '{') {
    const lineEnd = text.indexOf('\n', start);
    return lineEnd < 0 ? -1 : lineEnd + 1;
  }
  let depth = 0;
  let inString = false;
  let escaped = false;
  for (let i = start; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (escaped) escaped = false;
      else if (c === '\\') escaped = true;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === '{' || c === '[') depth++;
    else if ((c === '}' || c === ']') && --depth === 0) return i + 1;
  }
  return -1;
}

// onCommand(text, socket) answers a Promise of a Buffer to send (then close), or null to
// stay silent and keep the connection open until the peer gives up. onConnection(socket), if
// given, learns of each connection as it is accepted. With idleCloseMs, a connection that has
// not completed a command within that long is closed, as some firmwares do.
export function createApiServer(onCommand, onConnection = null, { idleCloseMs = null } = {}) {
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    onConnection?.(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => socket.destroy());
    let received = '';
    let answered = false;
    if (idleCloseMs) {
      socket.setTimeout(idleCloseMs, () => {
        if (!answered) socket.destroy();
      });
    }

    const answer = (text) => {
      if (answered) return;
      answered = true;
      socket.pause();
      Promise.resolve(onCommand(text, socket))
        .then((reply) => {
          if (reply === null) {
            socket.resume(); // keep draining so the peer's close is noticed
            socket.on('end', () => socket.destroy());
          } else if (!socket.destroyed) socket.end(reply);
        })
        .catch((error) => {
          console.error('farmsim: api handler failed:', error);
          socket.destroy();
        });
    };

    socket.on('data', (chunk) => {
      if (answered) return;
      received += chunk.toString('utf8');
      const end = endOfCommand(received);
      if (end >= 0) answer(received.slice(0, end));
      else if (received.length > MAX_COMMAND_BYTES) answer(received);
    });
    socket.on('end', () => (answered ? undefined : answer(received)));
  });
  server.destroyAll = () => {
    for (const socket of sockets) socket.destroy();
  };
  return server;
}
