import { createI18n } from 'vue-i18n'
import en from './locales/en.js'
import ru from './locales/ru.js'

export const LOCALES = ['en', 'ru']
export const LOCALE_KEY = 'locale'

function storedLocale() {
  try {
    const saved = typeof localStorage === 'undefined' ? null : localStorage.getItem(LOCALE_KEY)
    return LOCALES.includes(saved) ? saved : 'en'
  } catch {
    return 'en'
  }
}

// English is the default language, Russian the fallback for any text missing in the current one.
export const i18n = createI18n({
  legacy: false,
  locale: storedLocale(),
  fallbackLocale: 'ru',
  messages: { en, ru },
})

export function setLocale(locale) {
  i18n.global.locale.value = locale
  document.documentElement.lang = locale
  try {
    localStorage.setItem(LOCALE_KEY, locale)
  } catch {
    // Not remembered when storage is unavailable.
  }
}

export function toggleLocale() {
  const current = i18n.global.locale.value
  setLocale(LOCALES[(LOCALES.indexOf(current) + 1) % LOCALES.length])
}
