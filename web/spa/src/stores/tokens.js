import { defineStore } from 'pinia'
import * as api from '@/api/index.js'

export const AUTHORIZED = 'Authorization successful.'

export const useTokenStore = defineStore('tokens', {
  state: () => ({
    tokens: [], // {id, key, name}
  }),
  getters: {
    keys: (state) => state.tokens.map((token) => token.key),
  },
  actions: {
    async fetchTokens() {
      const answer = await api.listTokens()
      this.tokens = answer?.result?.tokens ?? []
      return this.tokens
    },
    async removeToken(id) {
      const answer = await api.removeToken(id)
      this.tokens = this.tokens.filter((token) => token.id !== id)
      return answer?.result ?? ''
    },
    // Resolves with the agent's message once the token is accepted and stored.
    async authorize(token) {
      const answer = await api.authorize(token)
      return answer?.message ?? AUTHORIZED
    },
  },
})
