#!/usr/bin/env node
// node tools/farmsim --count 20 --family stock --base 127.0.0.2 [--models "A,B"]
//                    [--control-port 9999] [--replay DIR] [--password root]
import { parseArgs } from 'node:util';
import { startFarm } from './index.js';

const USAGE = `usage: node tools/farmsim [options]
  --count N            miners to start (default 1)
  --family NAME        firmware family (default stock)
  --base ADDRESS       first loopback address (default 127.0.0.2)
  --models LIST        comma-separated model names, used in turn (default: the family's mix)
  --control-port N     control API port on 127.0.0.1 (default 9999; 0 picks a free port)
  --replay DIR         serve the recorded replies found in DIR
  --password TEXT      web password of every miner (default root)
  --api-port N         miner API port (default: the family's, 4028)
  --web-port N         web port (default: the family's, 80)
  --log-limit N        requests kept per miner (default 500)`;

function wholeNumber(text, name) {
  if (text === undefined) return undefined;
  if (!/^\d+$/.test(text)) throw new Error(`--${name} must be a whole number`);
  return Number(text);
}

async function main() {
  const { values } = parseArgs({
    options: {
      count: { type: 'string', default: '1' },
      family: { type: 'string', default: 'stock' },
      base: { type: 'string', default: '127.0.0.2' },
      models: { type: 'string' },
      'control-port': { type: 'string', default: '9999' },
      replay: { type: 'string' },
      password: { type: 'string' },
      'api-port': { type: 'string' },
      'web-port': { type: 'string' },
      'log-limit': { type: 'string' },
      help: { type: 'boolean', short: 'h' },
    },
  });
  if (values.help) {
    console.log(USAGE);
    return;
  }
  const count = wholeNumber(values.count, 'count');
  const password = values.password;
  const farm = await startFarm({
    count: password === undefined ? count : 0,
    miners: password === undefined ? [] : Array.from({ length: count }, () => ({ password })),
    family: values.family,
    base: values.base,
    models: values.models ? values.models.split(',').map((m) => m.trim()).filter(Boolean) : null,
    replay: values.replay ?? null,
    controlPort: wholeNumber(values['control-port'], 'control-port'),
    apiPort: wholeNumber(values['api-port'], 'api-port'),
    webPort: wholeNumber(values['web-port'], 'web-port'),
    requestLogLimit: wholeNumber(values['log-limit'], 'log-limit'),
  });
  for (const miner of farm.list()) console.log(`${miner.address} ${miner.model} ${miner.mac}`);
  console.log(`control: ${farm.controlUrl}`);

  let closing = false;
  const stop = async () => {
    if (closing) return;
    closing = true;
    await farm.close();
    process.exit(0);
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

main().catch((error) => {
  console.error(`farmsim: ${error.message}`);
  console.error(USAGE);
  process.exit(2);
});
