// The language of every text on the page. Chosen once when the page loads; the language
// switch changes it and remembers the choice.
import { reactive } from 'vue'
import { chooseLocale, type Locale } from '@/logic/locale'
import { readText, writeText } from '@/logic/storage'

const KEY = 'locale'

export const localeStore = reactive({ locale: 'en' as Locale })

// Reads the stored choice, else the browser's language.
export function initLocale(): Locale {
  localeStore.locale = chooseLocale(
    () => readText(KEY),
    () => globalThis.navigator?.language,
  )
  return localeStore.locale
}

export function setLocale(locale: Locale): void {
  localeStore.locale = locale
  writeText(KEY, locale)
}

// The `lang` of the page's document for a locale.
export function documentLanguage(locale: Locale): string {
  return locale === 'zh-Hans' ? 'zh-CN' : 'en'
}
