import { describe, expect, it } from 'vitest'
import { SETTING_KEYS, useSettingsStore } from '@/stores/settings.js'
import { DEFAULT_CONFIG } from './support/fakeAgent.js'
import { authorized, useFakeAgent } from './support/setup.js'

describe('settings store', () => {
  const ctx = useFakeAgent()

  async function loadedStore() {
    authorized(ctx.agent)
    const store = useSettingsStore()
    await store.fetchSettings()
    return store
  }

  it('offers saving only while the settings differ from those loaded', async () => {
    const store = await loadedStore()
    expect(store.settings).toEqual(DEFAULT_CONFIG)
    expect(store.changed).toBe(false)
    store.settings.port = 8090
    expect(store.changed).toBe(true)
    store.settings.port = 8081
    expect(store.changed).toBe(false)
    store.settings.loadingARP = false
    expect(store.changed).toBe(true)
  })

  it('sends every setting, the uncontrolled report period included, as the config object', async () => {
    ctx.agent.config = { ...DEFAULT_CONFIG, http_timeout: 450000 }
    const store = await loadedStore()
    store.settings.ws_write_timeout = 9000
    expect(await store.save()).toEqual([])
    const sent = ctx.agent.requestsTo('/api/v1/config/update')[0].body.config
    expect(Object.keys(sent).sort()).toEqual([...SETTING_KEYS].sort())
    expect(sent).toEqual({ ...DEFAULT_CONFIG, http_timeout: 450000, ws_write_timeout: 9000 })
  })

  it("returns the agent's corrections and reads back the corrected value", async () => {
    const store = await loadedStore()
    store.settings.cache_log_timeout = 60000 // the log-export slider at 1 minute
    expect(await store.save()).toEqual(['CacheLogTimeout must be between 2 and 20 minutes'])
    await store.fetchSettings()
    expect(store.settings.cache_log_timeout).toBe(120000)
    expect(store.changed).toBe(false)
  })

  it('fails when the agent does not answer OK', async () => {
    const store = await loadedStore()
    store.settings.id = 0
    await expect(store.save()).rejects.toMatchObject({ kind: 'refused', serverMessage: 'no config provided' })
  })

  it('reads the settings again once the restarted service is back', async () => {
    const store = await loadedStore()
    ctx.agent.restartPauseMs = 300
    store.settings.request_timeout = 1000
    await store.save()
    await expect(store.fetchSettings()).rejects.toMatchObject({ kind: 'network' })
    await store.fetchSettingsAfterRestart({ attempts: 40, delayMs: 50 })
    expect(store.settings.request_timeout).toBe(1000)
  })

  it('gives up after the last attempt', async () => {
    const store = await loadedStore()
    await ctx.agent.stop()
    await expect(store.fetchSettingsAfterRestart({ attempts: 3, delayMs: 10 })).rejects.toMatchObject({ kind: 'network' })
    expect(store.settings).toEqual(DEFAULT_CONFIG)
  })
})
