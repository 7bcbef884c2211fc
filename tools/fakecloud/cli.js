// node tools/fakecloud --port 8443 [--host 127.0.0.1] [--tls [--tls-dir DIR]]
//     [--token <uuid>:<workspace>]... [--ping 25] [--token-ttl 0] [--secret S]
//     [--protocol both|v1|v2] [--json] [--verbose]
import { parseArgs } from 'node:util';
import { startFakeCloud } from './index.js';

const USAGE = `usage: node tools/fakecloud [--port N] [--host ADDR] [--tls] [--tls-dir DIR]
       [--token UUID:WORKSPACE]... [--ping SECONDS] [--token-ttl SECONDS] [--secret TEXT]
       [--protocol both|v1|v2] [--json] [--verbose]`;

function parseToken(text) {
    const colon = text.indexOf(':');
    if (colon <= 0) throw new Error(`--token wants UUID:WORKSPACE, got "${text}"`);
    return [text.slice(0, colon), text.slice(colon + 1)];
}

function nonNegativeInteger(text, name) {
    const value = Number(text);
    if (!Number.isInteger(value) || value < 0) throw new Error(`${name} wants a whole number, got "${text}"`);
    return value;
}

// One short line per event, without tokens or payloads.
function describe(event) {
    const fields = ['method', 'path', 'status', 'deviceId', 'channel', 'protocol', 'code', 'reason', 'delivered'];
    const parts = fields.filter((f) => event[f] !== undefined && event[f] !== null).map((f) => `${f}=${event[f]}`);
    return `${event.at} ${event.kind} ${parts.join(' ')}`;
}

async function main() {
    const { values } = parseArgs({
        options: {
            port: { type: 'string', default: '8443' },
            host: { type: 'string', default: '127.0.0.1' },
            tls: { type: 'boolean', default: false },
            'tls-dir': { type: 'string' },
            token: { type: 'string', multiple: true, default: [] },
            ping: { type: 'string', default: '25' },
            'token-ttl': { type: 'string', default: '0' },
            secret: { type: 'string' },
            protocol: { type: 'string', default: 'both' },
            json: { type: 'boolean', default: false },
            verbose: { type: 'boolean', default: false },
            help: { type: 'boolean', default: false },
        },
    });
    if (values.help) {
        console.log(USAGE);
        return;
    }
    const cloud = await startFakeCloud({
        port: nonNegativeInteger(values.port, '--port'),
        host: values.host,
        tls: values.tls,
        tlsDir: values['tls-dir'],
        tokens: values.token.map(parseToken),
        pingInterval: nonNegativeInteger(values.ping, '--ping'),
        tokenTtl: nonNegativeInteger(values['token-ttl'], '--token-ttl'),
        secret: values.secret,
        protocols: values.protocol,
    });
    const urls = { restUrl: cloud.restUrl, realtimeUrl: cloud.realtimeUrl, controlUrl: cloud.controlUrl, caFile: cloud.caFile };
    if (values.json) {
        console.log(JSON.stringify(urls));
    } else {
        console.log(`REST URL:      ${urls.restUrl}`);
        console.log(`real-time URL: ${urls.realtimeUrl}`);
        console.log(`control URL:   ${urls.controlUrl}`);
        console.log(`CA file:       ${urls.caFile ?? '(no TLS)'}`);
    }
    if (values.verbose) cloud.log.onEvent((event) => console.log(describe(event)));

    let stopping = false;
    const stop = async () => {
        if (stopping) return;
        stopping = true;
        await cloud.close();
        process.exit(0);
    };
    process.on('SIGINT', stop);
    process.on('SIGTERM', stop);
}

main().catch((error) => {
    console.error(`fakecloud: ${error.message}`);
    console.error(USAGE);
    process.exit(2);
});
