// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest'
import { SCAN_SETTINGS_KEY, loadScanSettings, saveScanSettings } from '@/utils/scanSettings.js'

describe('scan settings in local storage', () => {
  beforeEach(() => localStorage.clear())

  it('starts with a single address and no value', () => {
    expect(loadScanSettings()).toEqual({ type: 'ip', value: '' })
  })

  it('restores the last type and value under "scan_settings"', () => {
    saveScanSettings({ type: 'range', value: '10.0.0.1-10.0.0.50' })
    expect(JSON.parse(localStorage.getItem(SCAN_SETTINGS_KEY))).toEqual({ type: 'range', value: '10.0.0.1-10.0.0.50' })
    expect(loadScanSettings()).toEqual({ type: 'range', value: '10.0.0.1-10.0.0.50' })
  })

  it.each([
    ['not json', '{oops'],
    ['unknown type', '{"type":"subnet","value":"10.0.0.0/8"}'],
    ['no object', '"CIDR"'],
  ])('ignores a damaged entry (%s)', (_name, raw) => {
    localStorage.setItem(SCAN_SETTINGS_KEY, raw)
    expect(loadScanSettings()).toEqual({ type: 'ip', value: '' })
  })

  it('keeps a known type even when the value is missing', () => {
    localStorage.setItem(SCAN_SETTINGS_KEY, '{"type":"CIDR"}')
    expect(loadScanSettings()).toEqual({ type: 'CIDR', value: '' })
  })
})
