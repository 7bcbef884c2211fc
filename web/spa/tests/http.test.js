import { describe, expect, it } from 'vitest'
import { get, post } from '@/api/http.js'
import { authorized, useFakeAgent } from './support/setup.js'

describe('local API client', () => {
  const ctx = useFakeAgent()

  it('hands every 401 to the unauthorized handler and fails the request', async () => {
    await expect(get('/api/v1/devices/list')).rejects.toMatchObject({ kind: 'unauthorized', status: 401 })
    expect(ctx.unauthorized).toHaveBeenCalledTimes(1)
  })

  it('does not call the handler for other refusals and keeps the agent message', async () => {
    await expect(post('/api/v1/devices/authorization', { token: 'nope' })).rejects.toMatchObject({
      kind: 'status',
      status: 403,
      serverMessage: 'Invalid API key',
    })
    expect(ctx.unauthorized).not.toHaveBeenCalled()
  })

  it('decodes JSON, plain text and empty answers', async () => {
    authorized(ctx.agent).log = 'newest\nolder\n'
    expect(await get('/api/v1/devices/list')).toEqual({ result: { devices: null } })
    expect(await get('/api/v1/logs')).toBe('newest\nolder\n')
    ctx.agent.log = ''
    expect(await get('/api/v1/logs')).toBeNull()
  })

  it('reports a refused connection as a network failure', async () => {
    await ctx.agent.stop()
    await expect(get('/api/v1/config')).rejects.toMatchObject({ kind: 'network', status: 0 })
  })
})
