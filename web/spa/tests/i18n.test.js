import { describe, expect, it } from 'vitest'
import en from '@/i18n/locales/en.js'
import ru from '@/i18n/locales/ru.js'

function flatten(messages, prefix = '') {
  return Object.entries(messages).flatMap(([key, value]) =>
    typeof value === 'object' ? flatten(value, `${prefix}${key}.`) : [[`${prefix}${key}`, value]],
  )
}

describe('interface texts', () => {
  it('has every text in both languages, none empty', () => {
    const english = Object.fromEntries(flatten(en))
    const russian = Object.fromEntries(flatten(ru))
    expect(Object.keys(russian).sort()).toEqual(Object.keys(english).sort())
    for (const [key, text] of [...Object.entries(english), ...Object.entries(russian)]) {
      expect(text.trim(), key).not.toBe('')
    }
  })

  it('uses the same placeholders in both languages', () => {
    const placeholders = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((match) => match[1]).sort()
    const russian = Object.fromEntries(flatten(ru))
    for (const [key, text] of flatten(en)) expect(placeholders(russian[key]), key).toEqual(placeholders(text))
  })

  it('keeps the fixed English texts the agent documentation and tests rely on', () => {
    expect(en.common.loading).toBe('Please wait, loading ...')
    expect(en.auth.invalidToken).toBe('Invalid workspace key')
    expect(en.miners.deleted).toBe('Success, miner deleted.')
    expect(en.settings.saved).toBe('Settings successfully updated')
  })
})
