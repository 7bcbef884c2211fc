// A simulated miner behind a veth pair in its own network namespace, so that the host's ARP
// table learns its MAC as on a farm LAN. Needs root (ip netns, ip link); `create` throws where
// namespaces cannot be made, and the caller skips.

import { execFileSync, spawn } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import readline from 'node:readline';
import { root } from './agent.mjs';

const ip = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });

// Reports why namespaces cannot be used here, or null.
export function namespaceProblem() {
    const probe = `vetra-probe-${process.pid}`;
    try {
        ip('netns', 'add', probe);
        ip('netns', 'del', probe);
        return null;
    } catch (error) {
        return `network namespaces unavailable (${String(error.stderr || error.message).trim()})`;
    }
}

// subnet: the first three octets, e.g. "10.231.7"; the host side is .1.
export async function createMinerNamespace({ subnet, mac, minerHost = 2 }) {
    const tag = `${process.pid % 100000}`;
    const ns = `vetra-it-${tag}`;
    const hostSide = `vh${tag}`;
    const minerSide = `vm${tag}`;
    const address = `${subnet}.${minerHost}`;
    ip('netns', 'add', ns);
    const handle = { ns, hostSide, minerSide, address, mac, child: null };
    try {
        ip('link', 'add', hostSide, 'type', 'veth', 'peer', 'name', minerSide);
        ip('link', 'set', minerSide, 'netns', ns);
        ip('addr', 'add', `${subnet}.1/24`, 'dev', hostSide);
        ip('link', 'set', hostSide, 'up');
        ip('-n', ns, 'link', 'set', 'lo', 'up');
        ip('-n', ns, 'link', 'set', minerSide, 'address', mac);
        ip('-n', ns, 'addr', 'add', `${address}/24`, 'dev', minerSide);
        ip('-n', ns, 'link', 'set', minerSide, 'up');
        await startMiner(handle);
    } catch (error) {
        destroyMinerNamespace(handle);
        throw error;
    }
    return handle;
}

function startMiner(handle) {
    const script = path.join(root, 'tests/integration/support/netns-miner.mjs');
    handle.child = spawn('ip', ['netns', 'exec', handle.ns, process.execPath, script, '--mac', handle.mac, '--address', handle.address], {
        stdio: ['pipe', 'pipe', 'inherit'],
    });
    handle.answers = readline.createInterface({ input: handle.child.stdout });
    return nextAnswer(handle);
}

function nextAnswer(handle) {
    return new Promise((resolve, reject) => {
        handle.answers.once('line', (line) => {
            const answer = JSON.parse(line);
            if (answer.error) reject(new Error(answer.error));
            else resolve(answer);
        });
    });
}

// The miner takes `newHost` in the subnet and gives up its old address; the host's entry for
// the old address is dropped, and one connection teaches the host's table the new one.
export async function moveMiner(handle, newHost) {
    const subnet = handle.address.split('.').slice(0, 3).join('.');
    const moved = `${subnet}.${newHost}`;
    // The old address goes first: deleting a primary address deletes its secondaries too.
    ip('-n', handle.ns, 'addr', 'del', `${handle.address}/24`, 'dev', handle.minerSide);
    ip('-n', handle.ns, 'addr', 'add', `${moved}/24`, 'dev', handle.minerSide);
    const answered = nextAnswer(handle);
    handle.child.stdin.write(`${JSON.stringify({ listen: moved })}\n`);
    await answered;
    ip('neigh', 'flush', 'to', handle.address, 'dev', handle.hostSide);
    handle.address = moved;
    await new Promise((resolve, reject) => {
        const socket = net.connect(4028, moved, () => {
            socket.destroy();
            resolve();
        });
        socket.on('error', reject);
    });
    return moved;
}

export function destroyMinerNamespace(handle) {
    if (!handle) return;
    handle.child?.stdin.end();
    handle.child?.kill('SIGTERM');
    try {
        ip('netns', 'del', handle.ns); // takes the veth pair with it
    } catch {
        // already gone
    }
    try {
        ip('link', 'del', handle.hostSide);
    } catch {
        // went with the namespace
    }
}

// A client on another computer of the LAN: a namespace joined to the host by a veth pair, the
// host side at `${subnet}.1`, the namespace side at `${subnet}.2` and the `extra` addresses after
// it, running netns-client.mjs. `call(command)` sends it one command and resolves with its answer.
// The client runs at a lower priority: on a real LAN its work is done by another computer's CPU,
// not taken from the agent's.
export async function createClientNamespace({ subnet, extra = 0 }) {
    const tag = `${process.pid % 100000}`;
    const ns = `vetra-cl-${tag}`;
    const hostSide = `ch${tag}`;
    const clientSide = `cc${tag}`;
    ip('netns', 'add', ns);
    const handle = { ns, hostSide, hostAddress: `${subnet}.1`, addresses: [], child: null };
    try {
        ip('link', 'add', hostSide, 'type', 'veth', 'peer', 'name', clientSide);
        ip('link', 'set', clientSide, 'netns', ns);
        ip('addr', 'add', `${subnet}.1/24`, 'dev', hostSide);
        ip('link', 'set', hostSide, 'up');
        ip('-n', ns, 'link', 'set', 'lo', 'up');
        for (let host = 2; host <= 2 + extra; host += 1) {
            ip('-n', ns, 'addr', 'add', `${subnet}.${host}/24`, 'dev', clientSide);
            handle.addresses.push(`${subnet}.${host}`);
        }
        ip('-n', ns, 'link', 'set', clientSide, 'up');
        const script = path.join(root, 'tests/integration/support/netns-client.mjs');
        handle.child = spawn('ip', ['netns', 'exec', ns, 'nice', '-n', '15', process.execPath, script], {
            stdio: ['pipe', 'pipe', 'inherit'],
        });
        const answers = readline.createInterface({ input: handle.child.stdout });
        const waiting = new Map();
        answers.on('line', (line) => {
            const answer = JSON.parse(line);
            waiting.get(answer.id)?.(answer);
            waiting.delete(answer.id);
        });
        let next = 0;
        handle.call = (command) =>
            new Promise((resolve, reject) => {
                next += 1;
                const id = next;
                waiting.set(id, (answer) => (answer.error ? reject(new Error(answer.error)) : resolve(answer)));
                handle.child.stdin.write(`${JSON.stringify({ id, ...command })}\n`);
            });
    } catch (error) {
        destroyClientNamespace(handle);
        throw error;
    }
    return handle;
}

export function destroyClientNamespace(handle) {
    if (!handle) return;
    handle.child?.stdin.end();
    handle.child?.kill('SIGTERM');
    try {
        ip('netns', 'del', handle.ns);
    } catch {
        // already gone
    }
    try {
        ip('link', 'del', handle.hostSide);
    } catch {
        // went with the namespace
    }
}
