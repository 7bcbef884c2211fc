// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost,
// made with the openssl command line so that clients can verify TLS against ca.pem.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const EC_KEY = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
const SERVER_EXTENSIONS = [
    'basicConstraints=critical,CA:FALSE',
    'keyUsage=critical,digitalSignature,keyEncipherment',
    'extendedKeyUsage=serverAuth',
    'subjectAltName=IP:127.0.0.1,DNS:localhost',
    'subjectKeyIdentifier=hash',
    'authorityKeyIdentifier=keyid,issuer',
].join('\n');

async function openssl(args, cwd) {
    try {
        await run('openssl', args, { cwd });
    } catch (error) {
        throw new Error(`openssl ${args[0]} failed: ${error.stderr || error.message}`);
    }
}

// Writes ca.pem, ca.key, server.pem and server.key into dir (a new temporary folder when not
// given) and returns their paths with the server's key and certificate chain read back.
export async function makeTestCertificates(dir) {
    const folder = dir ?? (await mkdtemp(join(tmpdir(), 'fakecloud-tls-')));
    await openssl(
        ['req', '-x509', ...EC_KEY, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '30',
            '-subj', '/CN=Vetra Hub fakecloud test CA',
            '-addext', 'basicConstraints=critical,CA:TRUE',
            '-addext', 'keyUsage=critical,keyCertSign,cRLSign'],
        folder,
    );
    await openssl(['req', ...EC_KEY, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=localhost'], folder);
    await writeFile(join(folder, 'server.ext'), `${SERVER_EXTENSIONS}\n`);
    await openssl(
        ['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
            '-out', 'server.pem', '-days', '30', '-extfile', 'server.ext'],
        folder,
    );
    return {
        dir: folder,
        caFile: join(folder, 'ca.pem'),
        certFile: join(folder, 'server.pem'),
        keyFile: join(folder, 'server.key'),
        cert: await readFile(join(folder, 'server.pem')),
        key: await readFile(join(folder, 'server.key')),
        ca: await readFile(join(folder, 'ca.pem')),
    };
}
