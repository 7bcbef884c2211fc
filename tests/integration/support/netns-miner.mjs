// One simulated stock Antminer inside a network namespace, reachable on the namespace's
// Ethernet address: farmsim serves it on the namespace's own loopback, and a TCP relay carries
// the miner's ports (4028, 80) from the Ethernet address to it. Started by the test with
// `ip netns exec <ns> node netns-miner.mjs --mac <mac> --address <ipv4>`.
//
// Reads one command per line on standard input:
//   {"listen": "<ipv4>"}   stop relaying on the old address and relay on this one
// and answers each (and the start) with one JSON line on standard output: {"listening": ip}
// or {"error": text}.

import net from 'node:net';
import readline from 'node:readline';
import { parseArgs } from 'node:util';
import { startFarm } from '../../../tools/farmsim/index.js';

const LOOPBACK = '127.0.75.2';
const PORTS = [4028, 80];

const { values } = parseArgs({ options: { mac: { type: 'string' }, address: { type: 'string' } } });
const farm = await startFarm({
    count: 0,
    base: LOOPBACK,
    miners: [{ address: LOOPBACK, mac: values.mac.toUpperCase(), model: 'Antminer S19j Pro' }],
    controlPort: null,
});

let relays = [];
const open = new Set();

function relay(address, port) {
    return new Promise((resolve, reject) => {
        const server = net.createServer((inbound) => {
            const outbound = net.connect(port, LOOPBACK);
            open.add(inbound);
            inbound.on('close', () => open.delete(inbound));
            inbound.pipe(outbound).pipe(inbound);
            const end = () => {
                inbound.destroy();
                outbound.destroy();
            };
            inbound.on('error', end);
            outbound.on('error', end);
            inbound.on('close', end);
            outbound.on('close', end);
        });
        server.once('error', reject);
        server.listen(port, address, () => resolve(server));
    });
}

// Stops relaying: no listener and no connection is left on the old address.
async function closeRelays() {
    const closing = relays.map((server) => new Promise((resolve) => server.close(resolve)));
    for (const socket of open) socket.destroy();
    await Promise.all(closing);
}

async function listen(address) {
    await closeRelays();
    relays = await Promise.all(PORTS.map((port) => relay(address, port)));
}

const say = (message) => process.stdout.write(`${JSON.stringify(message)}\n`);

try {
    await listen(values.address);
    say({ listening: values.address });
} catch (error) {
    say({ error: error.message });
    process.exit(1);
}

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', async (line) => {
    try {
        const command = JSON.parse(line);
        await listen(command.listen);
        say({ listening: command.listen });
    } catch (error) {
        say({ error: error.message });
    }
});
lines.on('close', async () => {
    await closeRelays();
    await farm.close();
    process.exit(0);
});
