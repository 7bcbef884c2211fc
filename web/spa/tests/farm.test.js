// The farm's totals, states and models, the filtered list behind "select all" and the CSV export,
// and the optional columns.
import { describe, expect, it } from 'vitest'
import { algorithmName, countByModel, countByState, joulesPerTerahash, rateText, ratesIn, totalsOf } from '@/utils/farmTotals.js'
import { matchingMiners } from '@/utils/minerList.js'
import { filterMiners } from '@/utils/minerFilter.js'
import { toCsv } from '@/utils/csv.js'
import { loadColumns, saveColumns, uptimeText } from '@/utils/columns.js'

const miner = (id, extra) => ({ id, ip: `10.0.0.${id}`, model: 's19', mac: `aa:00:00:00:00:${id}`, ...extra })

describe('farm totals', () => {
  it('takes the states, totals and units the agent sends', () => {
    const miners = [
      miner(1, { status: 'ok', state: 'hashing', hashrate_hs: 104e12 }),
      miner(2, { status: 'ok', state: 'degraded', hashrate_hs: 70e12 }),
      miner(3, { status: 'ok', state: 'sleeping', hashrate_hs: 0 }),
      miner(4, { status: 'offline', state: 'offline', hashrate_hs: null }),
      miner(5, { status: 'invalid_credentials', state: 'invalid_credentials' }),
    ]
    expect(countByState(miners)).toEqual({ all: 5, hashing: 1, degraded: 1, sleeping: 1, offline: 1, invalid_credentials: 1 })
    const totals = totalsOf([
      { algorithm: 'sha256', unit: 'TH/s', hashrate_hs: 174e12, power_w: 6200, miners: 4 },
      { algorithm: 'scrypt', unit: 'GH/s', hashrate_hs: 9.5e9, power_w: 3425, miners: 1 },
      { algorithm: '', unit: 'GH/s', hashrate_hs: 5e12, power_w: 900, miners: 1 },
    ])
    expect(totals[0].efficiency).toBeCloseTo(35.63, 2)
    expect(totals[1].efficiency).toBeNull() // J/TH means nothing for scrypt
    expect(totals[2].efficiency).toBeNull() // nor for types the agent cannot place
    expect(rateText(totals[0].hashrate_hs, totals[0].unit)).toBe('174 TH/s')
    expect(rateText(totals[1].hashrate_hs, totals[1].unit)).toBe('9.50 GH/s')
    const t = (key) => `t:${key}`
    expect(totals.map((total) => algorithmName(total.algorithm, t))).toEqual(['SHA-256', 'Scrypt', 't:totals.otherAlgorithm'])
  })

  it('shows only the totals the agent sends: the rows are never summed across algorithms', () => {
    for (const sent of [undefined, null, []]) expect(totalsOf(sent)).toEqual([])
  })

  it('writes rates in their unit and picks one when none is given', () => {
    const cases = [
      [104.52e12, 'TH/s', '105 TH/s'],
      [9.5e9, undefined, '9.50 GH/s'],
      [1.2e15, undefined, '1.20 PH/s'],
      [0, 'TH/s', '0 TH/s'],
      [null, 'TH/s', '—'],
    ]
    for (const [hs, unit, text] of cases) expect(rateText(hs, unit), `${hs}`).toBe(text)
    expect(ratesIn([2e14, null, 1e14], undefined)).toEqual({ values: [200, null, 100], unit: 'TH/s' })
    expect(joulesPerTerahash(3250, 0)).toBeNull()
  })

  it('counts the miners by model, most first', () => {
    const miners = [miner(1), miner(2), miner(3, { model: 'l7' })]
    expect(countByModel(miners, (code) => ({ s19: 'Antminer S19' })[code])).toEqual([
      { model: 's19', title: 'Antminer S19', count: 2 },
      { model: 'l7', title: 'l7', count: 1 },
    ])
  })
})

describe('the filtered list', () => {
  const miners = Array.from({ length: 300 }, (_, i) =>
    miner(i + 1, {
      status: i % 3 ? 'ok' : 'offline',
      state: i % 3 ? (i % 2 ? 'hashing' : 'sleeping') : 'offline',
      model: i % 4 ? 's19' : 'l7',
      firmware: i === 42 ? 'Braiins OS 23.03' : 'stock',
      pool: i === 7 ? 'stratum+tcp://solo.example:3333' : 'stratum+tcp://pool.example:3333',
    }),
  )

  it('spans every page: what "select all N matching" selects', () => {
    const sleeping = matchingMiners(miners, { state: 'sleeping' })
    expect(sleeping.length).toBe(100)
    expect(sleeping.every((m) => m.state === 'sleeping')).toBe(true)
    const sleepingL7 = matchingMiners(miners, { state: 'sleeping', model: 'l7' })
    expect(sleepingL7.length).toBe(matchingMiners(miners, { state: 'sleeping' }).filter((m) => m.model === 'l7').length)
    expect(sleepingL7.length).toBeGreaterThan(0)
  })

  it('finds miners by MAC, firmware and pool too', () => {
    expect(filterMiners(miners, 'AA:00:00:00:00:17').map((m) => m.id)).toEqual([17, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179])
    expect(filterMiners([miner(5, { mac: 'C8:11:16:0A:3F:21' })], 'c8:11:16:0a:3f:21').length).toBe(1)
    expect(filterMiners(miners, 'braiins').map((m) => m.id)).toEqual([43])
    expect(filterMiners(miners, 'solo.example').map((m) => m.id)).toEqual([8])
  })
})

describe('CSV export', () => {
  it('quotes what needs quoting and keeps formulas from running', () => {
    const csv = toCsv(
      [
        { id: 1, name: 'plain', note: 'a,b' },
        { id: 2, name: 'say "hi"', note: '=HYPERLINK("x")' },
        { id: -3, name: null, note: 'two\nlines' },
      ],
      [
        { title: 'id', value: (r) => r.id },
        { title: 'name', value: (r) => r.name },
        { title: 'note', value: (r) => r.note },
      ],
    )
    expect(csv).toBe('id,name,note\r\n1,plain,"a,b"\r\n2,"say ""hi""","\'=HYPERLINK(""x"")"\r\n-3,,"two\nlines"\r\n')
  })
})

describe('optional columns', () => {
  it('remembers the chosen columns and drops unknown ones', () => {
    const store = new Map()
    const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) }
    expect(loadColumns(storage)).toEqual([])
    saveColumns(['pool', 'uptime', 'secret'], storage)
    expect(loadColumns(storage)).toEqual(['pool', 'uptime'])
    store.set('miner_columns', '{broken')
    expect(loadColumns(storage)).toEqual([])
  })

  it('writes an uptime in its two largest units', () => {
    expect([null, 59, 3600 * 5 + 720, 86400 * 3 + 3600 * 4].map(uptimeText)).toEqual(['—', '0m', '5h 12m', '3d 4h'])
  })
})
