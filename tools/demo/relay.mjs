// A byte relay: every connection accepted on `listenOn` (net.Server.listen options: a TCP port
// and host, or a Unix socket path) is joined to a fresh connection to `connectTo`
// (net.connect options). Resolves with the listening server.
import net from 'node:net';

export function relay(listenOn, connectTo) {
    const server = net.createServer((accepted) => {
        const onward = net.connect(connectTo);
        accepted.pipe(onward).pipe(accepted);
        const close = () => {
            accepted.destroy();
            onward.destroy();
        };
        accepted.on('error', close);
        onward.on('error', close);
    });
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(listenOn, () => resolve(server));
    });
}
