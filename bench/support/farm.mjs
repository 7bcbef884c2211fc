// Simulated miners for the node-driven benchmarks: farmsim processes on runs of loopback
// addresses, and the farm's own request counter.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { apiCommand } from '../../tools/farmsim/testing/clients.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The address `offset` places after `base` (dotted IPv4).
export function addressAt(base, offset) {
    const [a, b, c, d] = base.split('.').map(Number);
    const value = ((a << 24) >>> 0) + (b << 16) + (c << 8) + d + offset;
    return [value >>> 24, (value >>> 16) & 255, (value >>> 8) & 255, value & 255].join('.');
}

// One farmsim process: resolves once it listens, with its miners ({address, mac}) and control URL.
// `args` go to its command line after the count and base, e.g. ['--models', 'Antminer S19j Pro'].
export async function startFarmProcess({ count, base, args = [] }) {
    const child = spawn(process.execPath, [
        path.join(root, 'tools/farmsim/cli.js'), '--count', String(count), '--base', base,
        '--control-port', '0', '--log-limit', '20', ...args,
    ], { stdio: ['ignore', 'pipe', 'inherit'] });
    const miners = [];
    const lines = readline.createInterface({ input: child.stdout });
    const controlUrl = await new Promise((resolve, reject) => {
        child.once('exit', (code) => reject(new Error(`farmsim exited with ${code}`)));
        lines.on('line', (line) => {
            if (line.startsWith('control: ')) resolve(line.slice('control: '.length));
            else {
                const [address, ...rest] = line.split(' ');
                miners.push({ address, mac: rest.at(-1) });
            }
        });
    });
    return { child, miners, controlUrl };
}

// The farm's global request number: a request of our own, then its number in the log. The
// difference of two readings less one is what the farm served in between.
export async function requestCounter(farm) {
    const probe = farm.miners[0];
    await apiCommand(probe.address, 'version');
    const log = await (await fetch(`${farm.controlUrl}/miners/${probe.address}/requests`)).json();
    return log.at(-1).seq;
}
