// Actions on many miners through the agent, in parts, and the Add step's registration with
// per-row credentials: every miner answered, the summary counted.
import { describe, expect, it } from 'vitest'
import { PART, runInParts, summarize } from '@/utils/bulk.js'
import { useMinerStore } from '@/stores/miners.js'
import { TOKEN, authorized, useFakeAgent } from './support/setup.js'

describe('actions on many miners', () => {
  const ctx = useFakeAgent()

  it('sends a large selection in parts and answers every miner', async () => {
    const agent = authorized(ctx.agent)
    agent.devices = Array.from({ length: 120 }, (_, i) => ({ id: i + 1, ip: `10.0.1.${i + 1}`, model: 's19', mac: '', correct_password: true, token: TOKEN }))
    agent.failingCommands = new Set([5, 77])
    const progress = []
    const ids = [...agent.devices.map((d) => d.id), 999]
    const run = await runInParts(ids, 'reboot', undefined, { onProgress: (p) => progress.push(p.done) })
    expect(progress).toEqual([PART, 2 * PART, 121])
    expect(agent.requestsTo('/api/v1/devices/command').map((r) => r.body.ids.length)).toEqual([50, 50, 21])
    expect(run.results.map((r) => r.id)).toEqual(ids)
    expect(run).toMatchObject({ ok: 118, failed: 3 })
    expect(run.reasons).toEqual([
      { message: 'the miner refused the command', count: 2 },
      { message: 'no managed miner with id 999', count: 1 },
    ])
  })

  it('marks the miners of a part whose request fails, and goes on', async () => {
    let call = 0
    const send = async (ids) => {
      call += 1
      if (call === 1) throw Object.assign(new Error('Network error'), { kind: 'network' })
      return { result: { results: ids.map((id) => ({ id, status: 'OK', message: '' })) } }
    }
    const ids = Array.from({ length: 60 }, (_, i) => i)
    const run = await runInParts(ids, 'led_on', undefined, { send })
    expect(run).toMatchObject({ ok: 10, failed: 50, reasons: [{ message: 'Network error', count: 50 }] })
  })

  it('registers every chosen row, each with its own credentials where given', async () => {
    const agent = authorized(ctx.agent)
    for (let i = 1; i <= 23; i++) agent.miners.set(`10.0.2.${i}`, { password: i === 7 ? 'other' : 'common', mac: `aa:${i}` })
    const rows = Array.from({ length: 23 }, (_, i) => ({ ip: `10.0.2.${i + 1}`, type_code: 's19' }))
    rows.push({ ip: '10.0.2.99', type_code: 's19' }) // nothing there
    const store = useMinerStore()
    const seen = []
    const results = await store.appendMiners(rows, { login: 'root', password: 'common', token: TOKEN }, {
      credentialsOf: (row) => (row.ip === '10.0.2.7' ? { login: 'admin', password: 'other' } : null),
      onProgress: (done) => seen.push(done),
    })
    expect(seen).toEqual([10, 20, 24])
    const sent = agent.requestsTo('/api/v1/devices/append').flatMap((r) => r.body.devices)
    expect(sent.find((d) => d.ip === '10.0.2.7')).toMatchObject({ login: 'admin', password: 'other' })
    expect(sent.find((d) => d.ip === '10.0.2.8')).toMatchObject({ login: 'root', password: 'common' })
    expect(summarize(results)).toEqual({ ok: 23, failed: 1, reasons: [{ message: 'invalid credentials', count: 1 }] })
  })
})
