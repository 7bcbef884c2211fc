import { describe, expect, it } from 'vitest'
import { apiTokenProblem, isApiToken, isScanValue } from '@/utils/validators.js'

describe('API token rule', () => {
  it.each([
    ['3f2b8c1e-9d4a-4b7e-8a21-5c6d7e8f9a0b', true, 'version 4, variant 8'],
    ['00000000-0000-0000-0000-000000000000', true, 'nil UUID: version 0, variant 0'],
    ['3f2b8c1e-9d4a-1b7e-9a21-5c6d7e8f9a0b', true, 'version 1, variant 9'],
    ['3f2b8c1e-9d4a-5b7e-ba21-5c6d7e8f9a0b', true, 'version 5, variant b'],
    ['3F2B8C1E-9D4A-4B7E-8A21-5C6D7E8F9A0B', false, 'capitals'],
    ['3f2b8c1e-9d4a-4B7e-8a21-5c6d7e8f9a0b', false, 'one capital'],
    ['3f2b8c1e-9d4a-6b7e-8a21-5c6d7e8f9a0b', false, 'version 6'],
    ['3f2b8c1e-9d4a-4b7e-ca21-5c6d7e8f9a0b', false, 'variant c'],
    ['3f2b8c1e-9d4a-4b7e-1a21-5c6d7e8f9a0b', false, 'variant 1'],
    ['3f2b8c1e9d4a4b7e8a215c6d7e8f9a0b', false, 'no hyphens'],
    ['3f2b8c1e-9d4a-4b7e-8a21-5c6d7e8f9a0', false, 'one digit short'],
    ['3f2b8c1e-9d4a-4b7e-8a21-5c6d7e8f9a0b0', false, 'one digit long'],
    ['g f2b8c1e-9d4a-4b7e-8a21-5c6d7e8f9a0b', false, 'not hexadecimal'],
    [' 3f2b8c1e-9d4a-4b7e-8a21-5c6d7e8f9a0b', false, 'leading blank'],
    ['', false, 'empty'],
  ])('%s → %s (%s)', (value, expected) => {
    expect(isApiToken(value)).toBe(expected)
  })

  it('names the first problem: missing, malformed, then already stored', () => {
    const stored = ['3f2b8c1e-9d4a-4b7e-8a21-5c6d7e8f9a0b']
    expect(apiTokenProblem('', stored)).toBe('auth.required')
    expect(apiTokenProblem('3F2B8C1E-9D4A-4B7E-8A21-5C6D7E8F9A0B', stored)).toBe('auth.invalidToken')
    expect(apiTokenProblem(stored[0], stored)).toBe('auth.duplicateToken')
    expect(apiTokenProblem('aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee', stored)).toBeNull()
  })
})

describe('scan target rules', () => {
  it.each([
    ['ip', '192.168.1.2', true],
    ['ip', '1.2.3.4', true],
    ['ip', '999.999.999.999', true], // only the shape is checked here
    ['ip', '192.168.1', false],
    ['ip', '192.168.1.2.3', false],
    ['ip', '192.168.1.1234', false],
    ['ip', '192.168.1.a', false],
    ['ip', '192.168.1.2 ', false],
    ['ip', '', false],
    ['range', '192.168.1.1-192.168.1.100', true],
    ['range', '10.0.0.1-10.0.3.255', true],
    ['range', '192.168.1.1 - 192.168.1.100', false],
    ['range', '192.168.1.1-100', false],
    ['range', '192.168.1.1', false],
    ['range', '192.168.1.1-192.168.1.2-192.168.1.3', false],
    ['CIDR', '192.168.1.0/24', true],
    ['CIDR', '10.0.0.0/0', true],
    ['CIDR', '10.0.0.7/32', true],
    ['CIDR', '10.0.0.0/33', false],
    ['CIDR', '10.0.0.0/', false],
    ['CIDR', '10.0.0.0/024', false],
    ['CIDR', '10.0.0/24', false],
  ])('%s %s → %s', (type, value, expected) => {
    expect(isScanValue(type, value)).toBe(expected)
  })

  it('refuses a value of another scan type, and unknown types', () => {
    expect(isScanValue('ip', '192.168.1.0/24')).toBe(false)
    expect(isScanValue('range', '192.168.1.2')).toBe(false)
    expect(isScanValue('cidr', '192.168.1.0/24')).toBe(false) // the agent's type names are exact
    expect(isScanValue('single', '192.168.1.2')).toBe(false)
  })
})
