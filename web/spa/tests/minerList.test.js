import { describe, expect, it } from 'vitest'
import { addressKey, minerPage, sinceText, sortMiners } from '@/utils/minerList.js'
import { boardsText, countByState, rateHsOf, rateText, stateOf } from '@/utils/farmTotals.js'
import { agentText } from '@/utils/errors.js'
import { scanAddressCount, scanProblem } from '@/utils/validators.js'

const t = (key, values) => (values === undefined ? key : `${key}${JSON.stringify(values)}`)

const farm = (count) =>
  Array.from({ length: count }, (_, i) => ({
    id: i + 1,
    ip: `10.0.${Math.floor(i / 250)}.${(i % 250) + 1}`,
    model: i % 3 ? 'antminer_s19' : 'antminer_l3',
    state: ['hashing', 'offline', 'invalid_credentials', 'hashing'][i % 4],
    hashrate_hs: i % 4 === 1 ? null : (1000 + i) * 1e9,
  }))

describe('the miner list', () => {
  it('orders addresses by number, not by text', () => {
    const ips = ['10.0.0.10', '10.0.0.9', '9.255.255.255', '10.0.1.1', 'miner.local', '10.0.0.100']
    const sorted = sortMiners(ips.map((ip, id) => ({ id, ip }))).map((m) => m.ip)
    expect(sorted).toEqual(['9.255.255.255', '10.0.0.9', '10.0.0.10', '10.0.0.100', '10.0.1.1', 'miner.local'])
    expect(addressKey('10.0.0.256x')).toBe(Number.MAX_SAFE_INTEGER)
  })

  it('counts each state and filters, searches, sorts and pages 2,000 miners', () => {
    const miners = farm(2000)
    expect(countByState(miners)).toEqual({ all: 2000, hashing: 1000, sleeping: 0, degraded: 0, invalid_credentials: 500, offline: 500 })

    const offline = minerPage(miners, { state: 'offline', pageSize: 100, page: 2 })
    expect(offline.total).toBe(500)
    expect(offline.rows).toHaveLength(100)
    expect(offline.rows.every((m) => m.state === 'offline')).toBe(true)

    const last = minerPage(miners, { pageSize: 300, page: 99 })
    expect(last.page).toBe(7) // a page past the end shows the last one
    expect(last.rows).toHaveLength(200)

    const searched = minerPage(miners, { query: '10.0.7.2', pageSize: 50 })
    expect(searched.total).toBe(62)
    expect(searched.rows.slice(0, 4).map((m) => m.ip)).toEqual(['10.0.7.2', '10.0.7.20', '10.0.7.21', '10.0.7.22'])

    // Offline miners have no hash rate: they sort below every reading, ties in address order.
    const byRate = minerPage(miners, { sort: { prop: 'hashrate', order: 'descending' }, pageSize: 2000 }).rows
    expect(byRate[0].hashrate_hs).toBe(2999e9)
    expect(byRate.at(-1).hashrate_hs).toBeNull()
    expect(byRate.at(-1).ip).toBe('10.0.7.248')
  })

  it('filters and sorts by the five states, worst first', () => {
    const states = ['hashing', 'sleeping', 'degraded', 'invalid_credentials', 'offline']
    const miners = states.map((state, i) => ({
      id: i + 1,
      ip: `10.0.0.${i + 1}`,
      state,
      status: { invalid_credentials: 'invalid_credentials', offline: 'offline' }[state] ?? 'ok',
    }))
    expect(countByState(miners)).toEqual({ all: 5, hashing: 1, sleeping: 1, degraded: 1, invalid_credentials: 1, offline: 1 })
    // The agent's counts, when it sends them with the list, are what the filters show ("ok", the
    // older three-way count, is not one of them).
    const agentCounts = { ok: 9, hashing: 7, sleeping: 1, degraded: 1, invalid_credentials: 0 }
    expect(countByState(miners, agentCounts)).toEqual({ all: 5, hashing: 7, sleeping: 1, degraded: 1, invalid_credentials: 0, offline: 0 })
    expect(minerPage(miners, { state: 'degraded' }).rows.map((m) => m.id)).toEqual([3])
    expect(minerPage(miners, { state: 'sleeping' }).rows.map((m) => m.id)).toEqual([2])
    const worstFirst = minerPage(miners, { sort: { prop: 'status', order: 'ascending' } }).rows.map((m) => m.state)
    expect(worstFirst).toEqual(['offline', 'invalid_credentials', 'degraded', 'sleeping', 'hashing'])
  })

  it.each([
    [504e6, 'MH/s', {}, '504 MH/s'],
    [493e6, 'MH/s', {}, '493 MH/s'],
    [9.5e9, 'GH/s', {}, '9.50 GH/s'],
    [104.3e12, 'TH/s', {}, '104 TH/s'],
    [0, 'TH/s', {}, '0 TH/s'],
    [null, 'TH/s', {}, '—'],
    [1_250e12, 'TH/s', { grow: true }, '1.25 PH/s'],
    [1_250e12, 'TH/s', {}, '1250 TH/s'],
  ])('shows %s H/s in %s', (hashes, unit, options, text) => {
    expect(rateText(hashes, unit, options)).toBe(text)
  })

  it('takes the state and the rate the agent judged, and tells the boards of a degraded one', () => {
    // A row the agent has not judged (none of the five states) is not shown as hashing.
    expect([{ state: 'sleeping' }, { status: 'ok' }, {}].map(stateOf)).toEqual(['sleeping', 'offline', 'offline'])
    expect([{ hashrate_hs: 0 }, { hashrate_hs: null, hashrate: 95 }, {}].map(rateHsOf)).toEqual([0, null, null])
    const degraded = (reported, hashing) => ({ state: 'degraded', boards_reported: reported, boards_hashing: hashing })
    expect(boardsText(degraded(3, 2), t)).toBe('live.boards{"hashing":2,"reported":3}')
    // Degraded by its rate alone, or asleep: nothing to say of the boards.
    expect(boardsText(degraded(3, 3), t)).toBe('')
    expect(boardsText({ state: 'sleeping', boards_reported: 3, boards_hashing: 0 }, t)).toBe('')
    expect(boardsText(degraded(null, null), t)).toBe('')
  })

  it.each([
    [null, 't:live.never'],
    [100_000 - 4_000, 'live.secondsAgo{"n":4}'],
    [100_000 - 600_000, 'live.minutesAgo{"n":10}'],
    [100_000 - 3 * 3600_000, 'live.hoursAgo{"n":3}'],
  ])('tells when a miner was last seen: %s', (lastSeen, text) => {
    const seen = sinceText(lastSeen, 100_000, (key, values) => (values ? t(key, values) : `t:${key}`))
    expect(seen).toBe(text)
  })
})

describe('scan targets', () => {
  it.each([
    ['range', '127.0.5.1-127.0.5.8', null, 8],
    ['range', '127.0.5.8-127.0.5.1', 'scanJob.reversed', -1],
    ['range', '127.0.5.8-127.0.5.8', null, 1],
    ['range', '127.0.5.1-127.0.5.300', null, null],
    ['CIDR', '10.0.0.0/22', null, 1024],
    ['ip', '10.0.0.1', null, 1],
    ['ip', '10.0.0', 'add.scan.invalid', null],
  ])('%s %s', (type, value, problem, count) => {
    expect(scanProblem(type, value)).toBe(problem)
    expect(scanAddressCount(type, value)).toBe(count)
  })
})

describe("the agent's messages", () => {
  it('read in Russian, and stay as the agent wrote them in English', () => {
    expect(agentText('invalid credentials', t, 'ru')).toBe('agent.invalidCredentials')
    expect(agentText('delete token', t, 'ru')).toBe('agent.tokenDeleted')
    expect(agentText('The cloud service cannot be reached: Empty reply from server', t, 'ru')).toBe(
      'agent.cloudUnreachable{"reason":"Empty reply from server"}',
    )
    expect(agentText('the range 127.0.5.8-127.0.5.1 runs backwards: its first address comes after its last', t, 'ru')).toBe(
      'agent.reversedRange{"range":"127.0.5.8-127.0.5.1"}',
    )
    expect(agentText('invalid credentials', t, 'en')).toBe('invalid credentials')
    expect(agentText('something new', t, 'ru')).toBe('something new')
  })
})
