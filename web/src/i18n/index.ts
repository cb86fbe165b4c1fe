// t('login.deviceCode'), t('status.agentCount', { n }): the text of a key in the current
// language, read by templates and computed values so that switching the language redraws
// every text at once.
import { localeStore } from '@/stores/locale'
import { failureMessage, gatewayFailureKey } from '@/logic/gwerr'
import { lookup, pluralKey, type TextValues } from '@/logic/text'
import type { Locale } from '@/logic/locale'
import { en, type TextKey } from './en'
import { zhHans } from './zh-Hans'

export type { TextKey } from './en'

export const TABLES: Readonly<Record<Locale, Readonly<Record<string, string>>>> = { en, 'zh-Hans': zhHans }

export function t(key: TextKey, values?: TextValues): string {
  return lookup(TABLES[localeStore.locale], en, key, values)
}

// A key made at run time (`effort.<level>`, `cron.wd<n>`); an unknown one shows itself.
export function tDynamic(key: string, values?: TextValues): string {
  return lookup(TABLES[localeStore.locale], en, key, values)
}

// A counted text: `one` when n is 1, else `other`; "{n}" is filled with n.
export function tCount(n: number, one: TextKey, other: TextKey, values?: TextValues): string {
  return lookup(TABLES[localeStore.locale], en, pluralKey(n, one, other), { n, ...values })
}

// A failure as the user reads it: the gateway-failure text it matches, else its own message.
export function failureText(failure: unknown): string {
  const message = failureMessage(failure)
  const key = gatewayFailureKey(message)
  return key ? t(key) : message
}
