// A small stand-in for the agent's local API on a loopback port: same paths, bodies, statuses
// and quirks (401 with an empty body while no token is stored, empty lists written as null).
import http from 'node:http'
import { readFile } from 'node:fs/promises'
import { extname, join, normalize } from 'node:path'

export const DEFAULT_CONFIG = {
  id: 1,
  http_timeout: 300000,
  ws_write_timeout: 5000,
  password_verification_timeout: 600000,
  retry_connection_timeout: 60000,
  request_timeout: 300,
  whatsminer_download_log: true,
  cache_log_timeout: 120000,
  loadingARP: true,
  port: 8081,
  networkLocalListing: true,
}

const LIMITS = [
  ['http_timeout', 300000, 900000, 'HTTPTimeout must be between 5 and 15 minutes'],
  ['ws_write_timeout', 5000, 30000, 'WsWriteTimeout must be between 5 and 30 seconds'],
  ['password_verification_timeout', 60000, 1800000, 'PasswordVerificationTimeout must be between 1 and 30 minutes'],
  ['retry_connection_timeout', 60000, 1200000, 'RetryConnectionTimeout must be between 1 and 20 minutes'],
  ['request_timeout', 20, 5000, 'RequestTimeout must be between 20 milliseconds and 5 seconds'],
  ['cache_log_timeout', 120000, 1200000, 'CacheLogTimeout must be between 2 and 20 minutes'],
]

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
}

const nullIfEmpty = (list) => (list.length ? list : null)

export class FakeAgent {
  // staticDir: serve the built console from there on every non-API path, as the agent does.
  constructor({ staticDir = null } = {}) {
    this.staticDir = staticDir
    this.tokens = []
    this.devices = []
    this.types = []
    this.found = [] // what a scan finds
    this.miners = new Map() // ip -> { password } for registration and credential checks
    this.config = { ...DEFAULT_CONFIG }
    this.log = ''
    this.acceptedToken = null // the only key the "cloud" accepts
    this.requests = []
    this.failingRemovals = new Set() // device ids whose removal answers 500
    this.failingCommands = new Set() // device ids whose driver refuses every action
    this.commands = [] // {id, action, config} as run
    this.restartPauseMs = 0 // how long the service is away after a settings update
    this.server = null
    this.port = 0
  }

  get base() {
    return `http://127.0.0.1:${this.port}`
  }

  async start(port = 0) {
    this.server = http.createServer((req, res) => this.#receive(req, res))
    await new Promise((resolve) => this.server.listen(port, '127.0.0.1', resolve))
    this.port = this.server.address().port
  }

  async stop() {
    if (!this.server) return
    this.server.closeAllConnections()
    await new Promise((resolve) => this.server.close(resolve))
    this.server = null
  }

  requestsTo(path) {
    return this.requests.filter((request) => request.path === path)
  }

  #receive(req, res) {
    let raw = ''
    req.on('data', (chunk) => (raw += chunk))
    req.on('end', () => {
      let body = null
      try {
        body = raw ? JSON.parse(raw) : null
      } catch {
        body = undefined
      }
      this.requests.push({ method: req.method, path: req.url, body })
      this.#route(req.method, req.url, body, res)
    })
  }

  #json(res, status, value) {
    res.writeHead(status, { 'Content-Type': 'application/json' })
    res.end(`${JSON.stringify(value)}\n`)
  }

  #route(method, path, body, res) {
    if (this.staticDir && !path.startsWith('/api/')) return this.#serveFile(path, res)
    const [pathname, search = ''] = path.split('?')
    const query = new URLSearchParams(search)
    const route = `${method} ${pathname}`
    if (route === 'POST /api/v1/devices/authorization') return this.#authorize(body, res)
    if (!this.tokens.length) {
      res.writeHead(401)
      return res.end()
    }
    switch (route) {
      case 'GET /api/v1/list_tokens':
        return this.#json(res, 200, { result: { tokens: nullIfEmpty(this.tokens) } })
      case 'DELETE /api/v1/remove_token':
        this.tokens = this.tokens.filter((token) => token.id !== body?.id)
        return this.#json(res, 200, { result: 'delete token' })
      case 'GET /api/v1/devices/list':
        return this.#json(res, 200, { result: { devices: nullIfEmpty(this.devices) } })
      case 'GET /api/v1/devices/miner_types':
        return this.#json(res, 200, { result: this.types, status: 'OK' })
      case 'POST /api/v1/devices/scan_network':
        return this.#json(res, 200, { result: { devices: nullIfEmpty(this.found) } })
      case 'POST /api/v1/devices/append':
        return this.#append(body, res)
      case 'DELETE /api/v1/devices/remove':
        if (this.failingRemovals.has(body?.id)) {
          res.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' })
          return res.end('deletion error\n')
        }
        this.devices = this.devices.filter((device) => device.id !== body?.id)
        return this.#json(res, 200, { result: 'Miner deleted' })
      case 'PATCH /api/v1/devices/change_password':
        return this.#changePassword(body, res)
      case 'GET /api/v1/config':
        return this.#json(res, 200, { config: this.config })
      case 'POST /api/v1/config/update':
        return this.#updateConfig(body, res)
      case 'GET /api/v1/logs':
        res.writeHead(200, { 'Content-Type': 'text/plain' })
        return res.end(this.log)
      case 'GET /api/v1/devices/state':
        return this.#json(res, 200, { result: this.#liveState() })
      case 'POST /api/v1/scan/start':
        // A scan that finds everything at once.
        return this.#json(res, 200, { result: this.#scanProgress(0) })
      case 'GET /api/v1/scan/progress':
      case 'POST /api/v1/scan/cancel':
        return this.#json(res, 200, { result: this.#scanProgress(Number(query.get('since') ?? 0)) })
      case 'GET /api/v1/logs/page': {
        const lines = this.log.split('\n').filter((line) => !query.get('q') || line.includes(query.get('q')))
        return this.#json(res, 200, { result: { lines, next: null, size: this.log.length } })
      }
      case 'GET /api/v1/devices/detail':
        return this.#detail(Number(query.get('id')), res)
      case 'POST /api/v1/devices/command':
        return this.#command(body, res)
      case 'GET /api/v1/history/miner':
        return this.#json(res, 200, { result: this.#minerHistory(Number(query.get('id')), Number(query.get('hours') ?? 24)) })
      case 'GET /api/v1/history/farm':
        return this.#json(res, 200, { result: this.#farmHistory(Number(query.get('hours') ?? 24)) })
      case 'GET /api/v1/console':
        return this.#json(res, 200, { result: { panel_url: this.panelUrl ?? 'https://panel.vetra.example', version: 'v1.7.1' } })
      default:
        res.writeHead(404)
        return res.end()
    }
  }

  async #serveFile(path, res) {
    const name = normalize(decodeURIComponent(path.split('?')[0])).replace(/^(\.\.[/\\])+/, '')
    let file = join(this.staticDir, name)
    let content = await readFile(file).catch(() => null)
    if (!content) {
      file = join(this.staticDir, 'index.html')
      content = await readFile(file).catch(() => Buffer.alloc(0))
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? '' })
    res.end(content)
  }

  // Every stored miner answering but those whose password is wrong, and every fifth one offline;
  // every seventh answering one sleeps. Scrypt models ("l7" in the code) count in GH/s.
  #liveState() {
    const now = Date.now()
    const devices = this.devices.map((device, i) => {
      const offline = i % 5 === 4
      const status = offline ? 'offline' : device.correct_password ? 'ok' : 'invalid_credentials'
      const scrypt = /l7|l3/.test(device.model)
      const sleeping = status === 'ok' && i % 7 === 3
      const hs = offline || sleeping ? (offline ? null : 0) : scrypt ? 9.5e9 : 104e12 + i * 1e12
      return {
        ...device,
        status,
        state: status === 'ok' ? (sleeping ? 'sleeping' : 'hashing') : status,
        state_since: now - 600_000,
        algorithm: scrypt ? 'scrypt' : 'sha256',
        hashrate_hs: hs,
        hashrate_unit: scrypt ? 'GH/s' : 'TH/s',
        online: !offline,
        last_seen: now - (offline ? 3600_000 : 2000),
        hashrate: hs === null ? null : hs / 1e9,
        max_chip_temp: offline ? null : 68 + (i % 7),
        fans: offline ? [] : [5400, 5460, 5520, 5580],
        power: offline ? null : scrypt ? 3425 : 3250,
        pool: offline ? '' : 'stratum+tcp://pool.example:3333',
        firmware: offline ? '' : 'Mon Jan 24 11:23:10 CST 2022',
        uptime_s: offline ? null : 86400 + i * 60,
        model_name: device.model,
      }
    })
    const counts = { ok: 0, invalid_credentials: 0, offline: 0, hashing: 0, sleeping: 0, degraded: 0 }
    for (const device of devices) {
      counts[device.status] += 1
      if (device.state in counts && device.state !== 'offline' && device.state !== 'invalid_credentials') counts[device.state] += 1
    }
    const totals = new Map()
    for (const device of devices) {
      const total = totals.get(device.algorithm) ?? { algorithm: device.algorithm, unit: device.hashrate_unit, hashrate_hs: 0, power_w: 0, miners: 0 }
      total.miners += 1
      if (device.online) {
        total.hashrate_hs += device.hashrate_hs ?? 0
        total.power_w += device.power ?? 0
      }
      totals.set(device.algorithm, total)
    }
    return { period_ms: 5000, now, counts, totals: [...totals.values()], cloud: { state: 'connected', since: now - 3600_000, last_error: null }, devices }
  }

  #detail(id, res) {
    const device = this.#liveState().devices.find((d) => d.id === id)
    if (!device) return this.#json(res, 404, { message: `no managed miner with id ${id}` })
    const answered = device.online
    const rateOf = (index) => (answered && index !== 2 ? 34666.7 : 0)
    const board = (index) => ({
      index, rate: rateOf(index), rate_hs: rateOf(index) * 1e9, freq: 525, voltage: 13.8, power: 1083, hw_errors: index * 3,
      temp_board: 58 + index, temp_chip: 70 + index,
      chips: Array.from({ length: 76 }, (_, c) => (index === 2 ? 0 : 100 - (c % 5))),
      chip_temps: Array.from({ length: 76 }, (_, c) => 60 + ((c * 7 + index * 5) % 30)),
    })
    return this.#json(res, 200, {
      result: {
        ...device, period_ms: 5000, uptime: answered ? '1d 0h 3m 0s' : '', led: answered ? false : null,
        boards: answered ? [0, 1, 2].map(board) : [],
        psu: answered ? { temp: [41], fan: 3000 } : null,
        pools: answered ? [{ url: 'stratum+tcp://pool.example:3333', user: 'farm.w1', status: 'Alive', priority: 0, accepted: 48211, rejected: 17, diff: '65536' }] : [],
        network: answered ? { hostname: `miner-${id}`, dhcp: true, ip: device.ip, netmask: '255.255.255.0', gateway: '192.168.10.1', dns: '192.168.10.1' } : null,
        errors: answered && id % 2 ? ['R:1 chain 2 lost'] : [],
        kernel_log: 'kernel: chain 2 lost\n', sys_log: 'cgminer started\n',
      },
    })
  }

  #command(body, res) {
    const results = (body?.ids ?? []).map((id) => {
      this.commands.push({ id, action: body.action, config: body.config })
      if (!this.devices.some((d) => d.id === id)) return { id, status: 'ERROR', message: `no managed miner with id ${id}` }
      if (this.failingCommands.has(id)) return { id, status: 'ERROR', message: 'the miner refused the command' }
      return { id, status: 'OK', message: '' }
    })
    const ok = results.filter((r) => r.status === 'OK').length
    return this.#json(res, 200, { result: { results, ok, failed: results.length - ok } })
  }

  // A day of points: a steady rate with a dip, and a gap an hour long.
  #series(hours, value) {
    const step = 60000
    const count = hours * 60
    const start = (Math.floor(Date.now() / step) - count + 1) * step
    return { step_ms: step, start, values: Array.from({ length: count }, (_, i) => (i > count - 200 && i < count - 140 ? null : value(i))) }
  }

  #minerHistory(id, hours) {
    const { step_ms, start, values } = this.#series(hours, (i) => 104e12 * (i % 300 < 20 ? 0.7 : 1))
    const same = (f) => values.map((v, i) => (v === null ? null : f(i)))
    return {
      id, step_ms, start, last_seen: Date.now() - 2000, rate_hs: values,
      temp: same((i) => 70 + (i % 9)), power: same(() => 3250), fan: same(() => 5400), state: same(() => 'hashing'),
    }
  }

  #farmHistory(hours) {
    const miners = Math.max(1, this.devices.length)
    const { step_ms, start, values } = this.#series(hours, (i) => miners * 104e12 * (1 - (i % 600) / 6000))
    return {
      step_ms, start,
      series: [{ algorithm: 'sha256', rate_hs: values, power_w: values.map((v) => (v === null ? null : miners * 3250)), miners: values.map(() => miners), hashing: values.map(() => miners) }],
    }
  }

  #scanProgress(since) {
    const devices = this.found.slice(since)
    return {
      id: 1, state: 'done', phase: 'done', addresses: 256, probed: 256, open: this.found.length,
      identified: this.found.length, timed_out: 0, elapsed_ms: 1200, total: this.found.length, devices,
    }
  }

  #authorize(body, res) {
    if (!body?.token) return this.#json(res, 400, { message: 'API key is required' })
    if (body.token !== this.acceptedToken) return this.#json(res, 403, { message: 'Invalid API key' })
    this.tokens.push({ id: this.tokens.length + 1, key: body.token, name: 'Main farm' })
    return this.#json(res, 200, { message: 'Authorization successful.' })
  }

  #append(body, res) {
    const results = (body?.devices ?? []).map((item) => {
      const miner = this.miners.get(item.ip)
      if (!miner || miner.password !== item.password) return { ip: item.ip, status: 'ERROR', message: 'invalid credentials' }
      const id = 100 + this.devices.length
      this.devices.push({ id, ip: item.ip, model: item.type_code, mac: miner.mac, correct_password: true, token: item.token })
      return { ip: item.ip, status: 'OK', message: '' }
    })
    return this.#json(res, 200, { result: { devices: nullIfEmpty(results) } })
  }

  #changePassword(body, res) {
    const device = this.devices.find((d) => d.id === body?.id)
    if (!device) return this.#json(res, 400, { message: 'not found database' })
    // A miner that rejects the password: 200 with an empty message, nothing changes.
    if (this.miners.get(device.ip)?.password !== body.password) return this.#json(res, 200, { message: '' })
    device.correct_password = true
    return this.#json(res, 200, { message: 'OK' })
  }

  #updateConfig(body, res) {
    const config = body?.config
    if (!config?.id) return this.#json(res, 200, { result: { message: 'no config provided', error: null } })
    const errors = []
    const next = { ...config }
    for (const [key, min, max, message] of LIMITS) {
      if (next[key] < min || next[key] > max) {
        next[key] = Math.min(max, Math.max(min, next[key]))
        errors.push(message)
      }
    }
    this.config = next
    if (this.restartPauseMs) res.on('finish', () => this.#restart())
    this.#json(res, 200, { result: { message: 'OK', error: nullIfEmpty(errors) } })
  }

  // Like the agent: stop listening after the answer and come back a little later.
  async #restart() {
    const port = this.port
    await this.stop()
    await new Promise((resolve) => setTimeout(resolve, this.restartPauseMs))
    await this.start(port)
  }
}
