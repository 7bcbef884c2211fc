import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import { apiCommand, connectOutcome, httpRequest } from '../testing/clients.js';

const FARMSIM = fileURLToPath(new URL('..', import.meta.url));

// Starts the command line and waits for its "control:" line.
async function startCli(args) {
  const child = spawn(process.execPath, [FARMSIM, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      if (/^control: /m.test(output)) resolve();
    });
    child.on('exit', (code) => reject(new Error(`farmsim exited with ${code}: ${errors}`)));
  });
  return { child, lines: output.trim().split('\n') };
}

test('the command line prints each miner and the control URL, serves them, and stops cleanly on SIGTERM', async () => {
  const { child, lines } = await startCli(['--count', '3', '--base', '127.0.9.1', '--control-port', '0', '--models', 'Antminer S9j,Antminer L3+']);
  assert.equal(lines.length, 4);
  assert.match(lines[0], /^127\.0\.9\.1 Antminer S9j ([0-9A-F]{2}:){5}[0-9A-F]{2}$/);
  assert.match(lines[1], /^127\.0\.9\.2 Antminer L3\+ /);
  assert.match(lines[2], /^127\.0\.9\.3 Antminer S9j /);
  const controlUrl = lines[3].replace('control: ', '');
  assert.equal(JSON.parse((await httpRequest(`${controlUrl}/miners`)).body).length, 3);
  assert.equal((await apiCommand('127.0.9.2', 'stats')).STATS[0].Type, 'Antminer L3+');

  child.kill('SIGTERM');
  const [code] = await once(child, 'exit');
  assert.equal(code, 0);
  assert.equal(await connectOutcome('127.0.9.1', 4028), 'refused');
});

test('the command line refuses bad options with a usage text', async () => {
  const child = spawn(process.execPath, [FARMSIM, '--count', 'many'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  const [code] = await once(child, 'exit');
  assert.equal(code, 2);
  assert.match(errors, /--count must be a whole number/);
  assert.match(errors, /usage:/);
});
