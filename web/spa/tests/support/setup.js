// Starts a fake agent for one test file and points the API client and a fresh Pinia at it.
import { afterAll, afterEach, beforeAll, beforeEach, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { onUnauthorized, setApiBase } from '@/api/http.js'
import { FakeAgent } from './fakeAgent.js'

export function useFakeAgent() {
  const context = { agent: null, unauthorized: vi.fn() }
  beforeAll(() => onUnauthorized(() => context.unauthorized()))
  beforeEach(async () => {
    context.agent = new FakeAgent()
    await context.agent.start()
    setApiBase(context.agent.base)
    context.unauthorized.mockClear()
    setActivePinia(createPinia())
  })
  afterEach(() => context.agent.stop())
  afterAll(() => setApiBase(''))
  return context
}

export const TOKEN = '3f2b8c1e-9d4a-4b7e-8a21-5c6d7e8f9a0b'

// An agent that already holds one workspace token, so the gated paths are open.
export function authorized(agent) {
  agent.tokens.push({ id: 1, key: TOKEN, name: 'Main farm' })
  return agent
}
