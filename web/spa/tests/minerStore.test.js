import { describe, expect, it } from 'vitest'
import { useMinerStore } from '@/stores/miners.js'
import { TOKEN, authorized, useFakeAgent } from './support/setup.js'

const device = (id, ip, extra = {}) => ({ id, ip, model: 'antminer_s19', mac: `aa:bb:cc:00:00:${id}`, correct_password: true, token: TOKEN, ...extra })

describe('miner store', () => {
  const ctx = useFakeAgent()

  it('reads the miner types sorted by title', async () => {
    authorized(ctx.agent).types = [
      { id: 3, title: 'Whatsminer M30S', code: 'm30s' },
      { id: 1, title: 'Antminer S19j Pro', code: 's19jpro' },
      { id: 2, title: 'Avalon 1246', code: 'a1246' },
    ]
    const store = useMinerStore()
    await store.fetchTypes()
    expect(store.types.map((type) => type.title)).toEqual(['Antminer S19j Pro', 'Avalon 1246', 'Whatsminer M30S'])
  })

  it('turns the null lists of the agent into empty ones', async () => {
    authorized(ctx.agent)
    const store = useMinerStore()
    store.miners = [device(1, '10.0.0.1')]
    store.newMiners = [{ ip: '10.0.0.9' }]
    await store.fetchMiners()
    await store.scan('ip', '10.0.0.2')
    expect(store.miners).toEqual([])
    expect(store.newMiners).toEqual([])
  })

  it('sends one scan item of the chosen type and keeps the result', async () => {
    authorized(ctx.agent).found = [{ ip: '10.0.0.7', model: 'Antminer S19', mac: 'aa:bb', type_code: 's19', typeId: 4 }]
    const store = useMinerStore()
    await store.scan('range', '10.0.0.1-10.0.0.20')
    expect(ctx.agent.requestsTo('/api/v1/devices/scan_network')[0].body).toEqual({
      ips: [{ type: 'range', value: '10.0.0.1-10.0.0.20' }],
    })
    expect(store.newMiners).toEqual(ctx.agent.found)
  })

  it('registers the chosen rows with the shared credentials and keeps only the failed ones', async () => {
    const agent = authorized(ctx.agent)
    agent.miners.set('10.0.0.7', { password: 'admin', mac: '02:00:00:00:00:07' })
    agent.miners.set('10.0.0.8', { password: 'other', mac: '02:00:00:00:00:08' })
    const store = useMinerStore()
    store.newMiners = [
      { ip: '10.0.0.7', model: 'Antminer S19', type_code: 's19' },
      { ip: '10.0.0.8', model: 'Antminer L7', type_code: 'l7' },
      { ip: '10.0.0.9', model: 'undefined', type_code: 'undefined' },
    ]
    const results = await store.appendMiners(store.newMiners.slice(0, 2), { login: 'root', password: 'admin', token: TOKEN })

    expect(agent.requestsTo('/api/v1/devices/append')[0].body).toEqual({
      devices: [
        { ip: '10.0.0.7', login: 'root', password: 'admin', type_code: 's19', token: TOKEN },
        { ip: '10.0.0.8', login: 'root', password: 'admin', type_code: 'l7', token: TOKEN },
      ],
    })
    expect(results).toEqual([
      { ip: '10.0.0.7', status: 'OK', message: '' },
      { ip: '10.0.0.8', status: 'ERROR', message: 'invalid credentials' },
    ])
    store.dropAdded(results)
    expect(store.newMiners.map((miner) => miner.ip)).toEqual(['10.0.0.8', '10.0.0.9'])
  })

  it('removes miners one request each and reports the ones that failed', async () => {
    const agent = authorized(ctx.agent)
    agent.devices = [device(1, '10.0.0.1'), device(2, '10.0.0.2'), device(3, '10.0.0.3')]
    agent.failingRemovals.add(2)
    const store = useMinerStore()
    await store.fetchMiners()

    const failures = await store.removeMiners([1, 2, 3])

    expect(agent.requestsTo('/api/v1/devices/remove').map((request) => request.body)).toEqual([{ id: 1 }, { id: 2 }, { id: 3 }])
    expect(failures).toHaveLength(1)
    expect(failures[0]).toMatchObject({ id: 2, error: { status: 500, serverMessage: 'deletion error' } })
    expect(store.miners.map((miner) => miner.id)).toEqual([2])
  })

  describe('credentials dialog', () => {
    async function openFor(password) {
      const agent = authorized(ctx.agent)
      agent.devices = [device(5, '10.0.0.5', { correct_password: false })]
      agent.miners.set('10.0.0.5', { password: 'right' })
      const store = useMinerStore()
      await store.fetchMiners()
      store.openCredentials(store.miners[0])
      Object.assign(store.minerForm, { login: 'root', password })
      return store
    }

    it('opens with the miner shown and empty credentials', async () => {
      const store = await openFor('')
      expect(store.minerForm).toMatchObject({ show: true, id: 5, ip: '10.0.0.5', model: 'antminer_s19' })
    })

    it('closes and marks the miner correct once the agent answers OK', async () => {
      const store = await openFor('right')
      await store.saveCredentials()
      expect(ctx.agent.requestsTo('/api/v1/devices/change_password')[0]).toMatchObject({
        method: 'PATCH',
        body: { id: 5, login: 'root', password: 'right' },
      })
      expect(store.minerForm.show).toBe(false)
      expect(store.miners[0].correct_password).toBe(true)
    })

    it('treats the empty answer for a rejected password as a failure and stays open', async () => {
      const store = await openFor('wrong')
      await expect(store.saveCredentials()).rejects.toMatchObject({ kind: 'refused', serverMessage: '' })
      expect(store.minerForm.show).toBe(true)
      expect(store.miners[0].correct_password).toBe(false)
    })

    it("passes the agent's message of a refused change on", async () => {
      const store = await openFor('right')
      store.minerForm.id = 99
      await expect(store.saveCredentials()).rejects.toMatchObject({ status: 400, serverMessage: 'not found database' })
    })
  })
})
