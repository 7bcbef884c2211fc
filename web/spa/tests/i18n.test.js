import { describe, expect, it } from 'vitest'
import en from '@/i18n/locales/en.js'
import ru from '@/i18n/locales/ru.js'
import { initialLocale } from '@/i18n/index.js'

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

  it('names the workspace key the same way in every text', () => {
    for (const [key, text] of flatten(en)) expect(text, key).not.toMatch(/\b(api|workspace) token\b|\bapi key\b|api-?token/i)
    for (const [key, text] of flatten(ru)) expect(text, key).not.toMatch(/токен|api-ключ/i)
  })

  it('starts in the browser\'s language on a first visit, and in the chosen one afterwards', () => {
    const cases = [
      [null, ['ru-RU', 'en'], 'ru'],
      [null, ['ru'], 'ru'],
      [null, ['de-DE', 'ru'], 'en'],
      [null, [], 'en'],
      ['en', ['ru-RU'], 'en'],
      ['ru', ['en-US'], 'ru'],
      ['fr', ['ru-RU'], 'ru'],
    ]
    for (const [saved, languages, locale] of cases) expect(initialLocale(saved, languages), `${saved} ${languages}`).toBe(locale)
  })

  it('keeps the fixed English texts the agent documentation and tests rely on', () => {
    expect(en.common.loading).toBe('Please wait, loading ...')
    expect(en.auth.invalidToken).toBe('Invalid workspace key')
    expect(en.miners.deleted).toBe('Success, miner deleted.')
    expect(en.settings.saved).toBe('Settings successfully updated')
  })
})
