import { describe, expect, it } from 'vitest'
import { fromSlider, sliderLabel, toSlider } from '@/utils/sliders.js'
import { filterMiners } from '@/utils/minerFilter.js'
import { errorText } from '@/utils/errors.js'
import { ApiError } from '@/api/http.js'

describe('setting sliders', () => {
  it.each([
    ['ws_write_timeout', 5000, 5, 'sec'],
    ['password_verification_timeout', 600000, 10, 'min'],
    ['retry_connection_timeout', 60000, 1, 'min'],
    ['request_timeout', 300, 300, 'ms'],
    ['cache_log_timeout', 120000, 2, 'min'],
  ])('%s: %d ms shows as %d and goes back unchanged', (key, ms, position) => {
    expect(toSlider(key, ms)).toBe(position)
    expect(fromSlider(key, position)).toBe(ms)
  })

  it('keeps stored values outside the slider range inside it without rounding in-range ones', () => {
    expect(toSlider('ws_write_timeout', 30000)).toBe(15) // the agent allows up to 30 s
    expect(toSlider('request_timeout', 20)).toBe(50)
    expect(toSlider('password_verification_timeout', 90000)).toBe(1.5)
    expect(toSlider('cache_log_timeout', undefined)).toBe(1)
  })

  it('labels a position with its unit word', () => {
    expect(sliderLabel(12, 'min')).toBe('12 min')
    expect(sliderLabel(250, 'мс')).toBe('250 мс')
  })
})

describe('miner search', () => {
  const miners = [
    { id: 12, ip: '10.0.0.12', model: 'Antminer S19j Pro' },
    { id: 7, ip: '192.168.1.70', model: 'Avalon 1246' },
    { id: 120, ip: '10.0.1.5', model: 'antminer L7' },
  ]
  it.each([
    ['', [12, 7, 120]],
    ['  ', [12, 7, 120]],
    ['12', [12, 7, 120]], // id 12 and 120, and "1246" in a model
    ['ANTMINER', [12, 120]],
    ['s19j', [12]],
    ['192.168', [7]],
    ['10.0.1.', [120]],
    ['whatsminer', []],
  ])('"%s" keeps %j', (query, ids) => {
    expect(filterMiners(miners, query).map((miner) => miner.id)).toEqual(ids)
  })

  it('matches the type title shown for a stored type code', () => {
    const stored = [
      { id: 1, ip: '10.0.0.1', model: 'antminer_l3_plus' },
      { id: 2, ip: '10.0.0.2', model: 'antminer_s9' },
    ]
    const titles = { antminer_l3_plus: 'Antminer L3+' }
    const titleOf = (code) => titles[code]
    expect(filterMiners(stored, 'L3+', titleOf).map((miner) => miner.id)).toEqual([1])
    expect(filterMiners(stored, 'l3_plus', titleOf).map((miner) => miner.id)).toEqual([1])
    expect(filterMiners(stored, 'L3+').map((miner) => miner.id)).toEqual([])
  })
})

describe('error texts', () => {
  const t = (key, values) => `${key}${values ? JSON.stringify(values) : ''}`
  it('prefers the agent message and falls back to a translated text', () => {
    expect(errorText(new ApiError('status', { status: 400, serverMessage: 'Invalid credentials' }), t)).toBe('Invalid credentials')
    expect(errorText(new ApiError('network'), t)).toBe('errors.network')
    expect(errorText(new ApiError('status', { status: 500 }), t)).toBe('errors.status{"status":500}')
    expect(errorText(new ApiError('refused', { status: 200 }), t)).toBe('errors.refused')
    expect(errorText(new Error('boom'), t)).toBe('boom')
  })
})
