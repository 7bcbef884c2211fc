// Serves the built console (dist/) with a stand-in of the agent's local API filled with sample
// miners, so the console can be looked at without the agent: node tools/demo-agent.js [port]
// Add "--fresh" to start without a workspace token (the console then opens on /auth).
import { fileURLToPath } from 'node:url'
import { FakeAgent } from '../tests/support/fakeAgent.js'

const port = Number(process.argv.find((arg) => /^\d+$/.test(arg)) ?? 4173)
const fresh = process.argv.includes('--fresh')
const agent = new FakeAgent({ staticDir: fileURLToPath(new URL('../dist', import.meta.url)) })

const TOKEN = '3f2b8c1e-9d4a-4b7e-8a21-5c6d7e8f9a0b'
agent.acceptedToken = 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee'
if (!fresh) {
  agent.tokens = [
    { id: 1, key: TOKEN, name: 'North hall' },
    { id: 2, key: '5d1e2f3a-4b5c-4d6e-9f70-8192a3b4c5d6', name: 'Container 7' },
  ]
}
agent.types = [
  { id: 11, title: 'Antminer S19j Pro', code: 'antminer_s19j_pro' },
  { id: 12, title: 'Antminer S19 XP', code: 'antminer_s19_xp' },
  { id: 13, title: 'Antminer L7', code: 'antminer_l7' },
  { id: 14, title: 'Avalon 1246', code: 'avalon_1246' },
  { id: 15, title: 'Antminer S21', code: 'antminer_s21' },
]
const models = ['antminer_s19j_pro', 'antminer_s19_xp', 'antminer_l7', 'avalon_1246', 'antminer_s21']
agent.devices = Array.from({ length: 9 }, (_, i) => ({
  id: 4101 + i * 7,
  ip: `192.168.10.${21 + i}`,
  model: models[i % models.length],
  mac: `c8:11:16:0a:3f:${(0x21 + i).toString(16)}`,
  correct_password: i !== 3 && i !== 7,
  token: TOKEN,
}))
agent.found = [
  { ip: '192.168.10.40', model: 'Antminer S19j Pro', mac: 'c8:11:16:0b:10:40', type_code: 'antminer_s19j_pro', typeId: 11 },
  { ip: '192.168.10.41', model: 'Antminer L7', mac: 'c8:11:16:0b:10:41', type_code: 'antminer_l7', typeId: 13 },
  { ip: '192.168.10.42', model: 'undefined', mac: '', type_code: 'undefined', typeId: 0 },
  { ip: '192.168.10.43', model: 'Avalon 1246', mac: 'c8:11:16:0b:10:43', type_code: 'avalon_1246', typeId: 14 },
]
for (const miner of agent.found) agent.miners.set(miner.ip, { password: 'admin', mac: miner.mac })
agent.log = Array.from({ length: 120 }, (_, i) => {
  const second = String(59 - (i % 60)).padStart(2, '0')
  return `2024-05-14 10:${String(59 - Math.floor(i / 60)).padStart(2, '0')}:${second} [info] controller: device ${4101 + (i % 9) * 7} report sent`
}).join('\n')

await agent.start(port)
console.log(`demo agent on http://127.0.0.1:${agent.port}/`)
