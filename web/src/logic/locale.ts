// The two languages of the page and the choice made when it loads.

export const LOCALES = ['en', 'zh-Hans'] as const
export type Locale = (typeof LOCALES)[number]

// The choices the language switch offers, in order, each named in its own language.
export const LOCALE_CHOICES: readonly { id: Locale; label: string }[] = [
  { id: 'en', label: 'English' },
  { id: 'zh-Hans', label: '简体中文' },
]

export function isLocale(v: unknown): v is Locale {
  return typeof v === 'string' && (LOCALES as readonly string[]).includes(v)
}

// A stored choice wins; otherwise a Chinese browser language (any "zh…") gives Simplified
// Chinese; anything else, or a language that cannot be read, English. Each source is a
// function so that one that throws counts as absent.
export function chooseLocale(stored: () => string | null, browserLanguage: () => string | undefined): Locale {
  try {
    const s = stored()
    if (isLocale(s)) return s
  } catch {
    // storage unreadable: fall through
  }
  try {
    const lang = browserLanguage()
    if (typeof lang === 'string' && lang.toLowerCase().startsWith('zh')) return 'zh-Hans'
  } catch {
    // no language: English
  }
  return 'en'
}
