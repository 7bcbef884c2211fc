// The miner web transport: a plain HTTP/1.1 server that collects each request body and
// hands the request to the miner. Slow and silent replies are the miner's business, so
// the server's own request time-out is off.
import http from 'node:http';

const MAX_BODY_BYTES = 1024 * 1024;

export function createWebServer(onRequest) {
  const server = http.createServer({ requestTimeout: 0, keepAliveTimeout: 5000 }, (req, res) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size <= MAX_BODY_BYTES) chunks.push(chunk);
    });
    req.on('error', () => res.destroy());
    req.on('end', () => {
      if (size > MAX_BODY_BYTES) {
        res.writeHead(413, { Connection: 'close' }).end();
        return;
      }
      Promise.resolve(onRequest(req, res, Buffer.concat(chunks).toString('utf8'))).catch((error) => {
        console.error('farmsim: web handler failed:', error);
        res.destroy();
      });
    });
  });
  server.on('clientError', (_error, socket) => socket.destroy());
  server.destroyAll = () => server.closeAllConnections();
  return server;
}

// Writes a response whose body ends where the connection closes (no length, no chunks),
// so a cut-off body reaches the client as a complete but shorter reply.
export function sendCloseDelimited(res, status, contentType, body) {
  const head = `HTTP/1.1 ${status} ${http.STATUS_CODES[status] ?? ''}\r\nContent-Type: ${contentType}\r\nConnection: close\r\n\r\n`;
  res.socket.end(Buffer.concat([Buffer.from(head), body]));
}

// lighttpd's built-in error page: the stock firmware's web server answers with it, and
// clients recognise a missing page by its <title>.
export function errorPage(status) {
  const title = `${status} - ${http.STATUS_CODES[status] ?? 'Error'}`;
  return `<?xml version="1.0" encoding="iso-8859-1"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN"
         "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="en" lang="en">
 <head>
  <title>${title}</title>
 </head>
 <body>
  <h1>${title}</h1>
 </body>
</html>
`;
}
