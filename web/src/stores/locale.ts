// The language of every text on the page. Chosen once when the page loads; the language
// switch changes it and remembers the choice.
import { reactive, readonly } from 'vue'
import { chooseLocale, type Locale } from '@/logic/locale'
import { readText, writeText } from '@/logic/storage'

const KEY = 'locale'

const state = reactive({ locale: 'en' as Locale })

export const localeStore = readonly(state)

// Reads the stored choice, else the browser's language.
export function initLocale(): Locale {
  state.locale = chooseLocale(
    () => readText(KEY),
    () => globalThis.navigator?.language,
  )
  return state.locale
}

export function setLocale(locale: Locale): void {
  state.locale = locale
  writeText(KEY, locale)
}

// The `lang` of the page's document for a locale.
export function documentLanguage(locale: Locale): string {
  return locale === 'zh-Hans' ? 'zh-CN' : 'en'
}
