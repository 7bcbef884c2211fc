import { markRaw } from 'vue'
import { defineStore } from 'pinia'
import * as api from '@/api/index.js'
import { ApiError } from '@/api/http.js'

const emptyForm = () => ({ show: false, model: '', ip: '', id: 0, login: '', password: '' })

export const useMinerStore = defineStore('miners', {
  state: () => ({
    types: [], // cloud miner types, sorted by title
    miners: [], // managed miners
    newMiners: [], // last scan result
    live: [], // every managed miner with its live state (status, last seen, readings)
    liveAt: 0, // the agent's clock when the live state was read
    liveFetchedAt: 0, // this browser's clock when it was last asked for
    liveFailed: false, // the last refresh got no answer: the list shows the state before it
    totals: [], // per algorithm: {algorithm, unit, hashrate_hs, power_w, miners}
    counts: null, // miners per state, as the agent counted the list it sent; null before the first answer
    cloud: null, // the agent's link to the cloud: {state, since, last_error}; null before the first answer
    minerForm: emptyForm(), // the "Change credentials" dialog
  }),
  actions: {
    async fetchTypes() {
      const answer = await api.minerTypes()
      const types = Array.isArray(answer?.result) ? [...answer.result] : []
      types.sort((a, b) => String(a.title).localeCompare(String(b.title)))
      this.types = types
      return types
    },
    async fetchMiners() {
      const answer = await api.listDevices()
      this.miners = answer?.result?.devices ?? []
      return this.miners
    },
    // The live state of every managed miner, as the agent's controller last collected it.
    async fetchLive() {
      this.liveFetchedAt = Date.now()
      try {
        const answer = await api.liveState()
        // Thousands of rows replaced every few seconds: kept raw (no deep proxies) and frozen, and
        // only ever replaced as a whole.
        this.live = markRaw((answer?.result?.devices ?? []).map((device) => Object.freeze(device)))
        this.liveAt = answer?.result?.now ?? Date.now()
        this.totals = markRaw(answer?.result?.totals ?? [])
        this.counts = answer?.result?.counts ?? null
        this.cloud = answer?.result?.cloud ?? null
        this.liveFailed = false
      } catch (error) {
        this.liveFailed = true
        throw error
      }
      return this.live
    },
    async scan(type, value) {
      const answer = await api.scanNetwork(type, value)
      this.newMiners = answer?.result?.devices ?? []
      return this.newMiners
    },
    // Registers the chosen scan rows with the shared credentials and workspace key, or a row's
    // own credentials where `credentialsOf(row)` gives them; a few rows a request, so a long
    // registration shows progress (onProgress(done, total)). Resolves with the per-miner results
    // {ip, status, message}.
    async appendMiners(rows, { login, password, token }, { credentialsOf = () => null, onProgress = () => {}, part = 10 } = {}) {
      const results = []
      for (let at = 0; at < rows.length; at += part) {
        const devices = rows.slice(at, at + part).map((row) => {
          const own = credentialsOf(row)
          return { ip: row.ip, login: own?.login ?? login, password: own?.password ?? password, type_code: row.type_code, token }
        })
        try {
          const answer = await api.appendDevices(devices)
          results.push(...(answer?.result?.devices ?? []))
        } catch (error) {
          // The parts before stay registered; these are reported as not added.
          if (error?.kind === 'unauthorized') throw error
          for (const device of devices) results.push({ ip: device.ip, status: 'ERROR', message: error?.serverMessage || error?.message || String(error) })
        }
        onProgress(Math.min(at + part, rows.length), rows.length)
      }
      return results
    },
    // Forgets the scan rows whose registration succeeded, so only the failed ones are offered again.
    dropAdded(results) {
      const added = new Set(results.filter((r) => r.status === 'OK').map((r) => r.ip))
      this.newMiners = this.newMiners.filter((miner) => !added.has(miner.ip))
    },
    async removeMiner(id) {
      const answer = await api.removeDevice(id)
      this.miners = this.miners.filter((miner) => miner.id !== id)
      this.live = markRaw(this.live.filter((miner) => miner.id !== id))
      return answer?.result ?? ''
    },
    // Removes the miners one request each; resolves with the errors of those that failed.
    async removeMiners(ids) {
      const failures = []
      for (const id of ids) {
        try {
          await this.removeMiner(id)
        } catch (error) {
          failures.push({ id, error })
        }
      }
      return failures
    },
    // The same new credentials for several miners, one request each; resolves with how many
    // miners accepted them and the failures.
    async changeCredentialsOf(ids, login, password) {
      let accepted = 0
      const failures = []
      for (const id of ids) {
        try {
          const answer = await api.changePassword(id, login, password)
          if (answer?.message === 'OK') accepted += 1
          else failures.push({ id, error: new ApiError('refused', { status: 200, serverMessage: answer?.message || '' }) })
        } catch (error) {
          failures.push({ id, error })
        }
      }
      return { accepted, failures }
    },
    openCredentials(miner) {
      this.minerForm = { show: true, model: miner.model, ip: miner.ip, id: miner.id, login: '', password: '' }
    },
    closeCredentials() {
      this.minerForm = emptyForm()
    },
    // The agent answers "OK" only after the miner accepted the new credentials and they were
    // stored; any other answer, an empty one included, means nothing changed.
    async saveCredentials() {
      const { id, login, password } = this.minerForm
      const answer = await api.changePassword(id, login, password)
      if (answer?.message !== 'OK') {
        throw new ApiError('refused', { status: 200, serverMessage: answer?.message || '' })
      }
      const miner = this.miners.find((m) => m.id === id)
      if (miner) miner.correct_password = true
      this.live = markRaw(
        this.live.map((m) =>
          m.id !== id
            ? m
            : Object.freeze({ ...m, correct_password: true, status: m.status === 'invalid_credentials' ? 'ok' : m.status }),
        ),
      )
      this.closeCredentials()
    },
  },
})
