import { describe, expect, it } from 'vitest'
import { useTokenStore } from '@/stores/tokens.js'
import { TOKEN, authorized, useFakeAgent } from './support/setup.js'

describe('token store', () => {
  const ctx = useFakeAgent()

  it('stores an accepted token and lists it', async () => {
    ctx.agent.acceptedToken = TOKEN
    const store = useTokenStore()
    expect(await store.authorize(TOKEN)).toBe('Authorization successful.')
    await store.fetchTokens()
    expect(store.tokens).toEqual([{ id: 1, key: TOKEN, name: 'Main farm' }])
    expect(store.keys).toEqual([TOKEN])
  })

  it("fails with the agent's message when the cloud refuses the token", async () => {
    const store = useTokenStore()
    await expect(store.authorize(TOKEN)).rejects.toMatchObject({ status: 403, serverMessage: 'Invalid API key' })
    expect(ctx.agent.tokens).toEqual([])
    expect(ctx.unauthorized).not.toHaveBeenCalled()
  })

  it('removes a token by id and answers with the agent result', async () => {
    authorized(ctx.agent).tokens.push({ id: 2, key: 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee', name: 'Second' })
    const store = useTokenStore()
    await store.fetchTokens()
    expect(await store.removeToken(2)).toBe('delete token')
    expect(ctx.agent.requestsTo('/api/v1/remove_token')[0]).toMatchObject({ method: 'DELETE', body: { id: 2 } })
    expect(store.keys).toEqual([TOKEN])
  })

  it('sends the console to authorisation once the last token is gone', async () => {
    authorized(ctx.agent)
    const store = useTokenStore()
    await store.removeToken(1)
    await expect(store.fetchTokens()).rejects.toMatchObject({ kind: 'unauthorized' })
    expect(ctx.unauthorized).toHaveBeenCalledTimes(1)
  })
})
