import { defineStore } from 'pinia'
import * as api from '@/api/index.js'
import { ApiError } from '@/api/http.js'

export const SETTING_KEYS = [
  'id',
  'http_timeout',
  'ws_write_timeout',
  'password_verification_timeout',
  'retry_connection_timeout',
  'request_timeout',
  'whatsminer_download_log',
  'cache_log_timeout',
  'loadingARP',
  'port',
  'networkLocalListing',
]

const pick = (config) => Object.fromEntries(SETTING_KEYS.map((key) => [key, config?.[key]]))

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

export const useSettingsStore = defineStore('settings', {
  state: () => ({
    settings: null, // edited copy
    loaded: null, // as last read from the agent
  }),
  getters: {
    changed: (state) =>
      Boolean(state.settings && state.loaded) && SETTING_KEYS.some((key) => state.settings[key] !== state.loaded[key]),
  },
  actions: {
    async fetchSettings() {
      const answer = await api.readConfig()
      if (!answer?.config) throw new ApiError('status', { status: 200, serverMessage: 'Configuration not found' })
      this.loaded = pick(answer.config)
      this.settings = { ...this.loaded }
      return this.settings
    },
    // The agent restarts its web service after every successful update, so the first reads
    // after a save may find nobody listening; try again for a while before giving up.
    async fetchSettingsAfterRestart({ attempts = 20, delayMs = 500 } = {}) {
      for (let attempt = 1; ; attempt++) {
        try {
          return await this.fetchSettings()
        } catch (error) {
          if (error.kind !== 'network' || attempt >= attempts) throw error
          await wait(delayMs)
        }
      }
    },
    // Sends all settings; resolves with the agent's corrections (texts), empty when none.
    async save() {
      const answer = await api.updateConfig({ ...this.settings })
      const result = answer?.result
      if (result?.message !== 'OK') {
        throw new ApiError('refused', { status: 200, serverMessage: result?.message || '' })
      }
      return result.error ?? []
    },
  },
})
