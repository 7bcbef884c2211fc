import { createI18n } from 'vue-i18n'
import en from './locales/en.js'
import ru from './locales/ru.js'

export const LOCALES = ['en', 'ru']
export const LOCALE_KEY = 'locale'

// The language chosen before; on a first visit the browser's own (Russian for any "ru"),
// English otherwise.
export function initialLocale(saved, languages = []) {
  if (LOCALES.includes(saved)) return saved
  const first = languages.find(Boolean)
  return String(first ?? '').toLowerCase().startsWith('ru') ? 'ru' : 'en'
}

function storedLocale() {
  let saved = null
  try {
    saved = typeof localStorage === 'undefined' ? null : localStorage.getItem(LOCALE_KEY)
  } catch {
    // The browser's language then.
  }
  const languages = typeof navigator === 'undefined' ? [] : [...(navigator.languages ?? []), navigator.language]
  return initialLocale(saved, languages)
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
