// What the account page reads from the account service: the membership of the profile and the
// usage rows of the keys' billing, and how their numbers and dates are shown.
import { isObject } from '@/logic/objects'
import { parseTimestamp } from '@/logic/timestamps'

export interface Membership {
  level: string
  expiresAt: string
  maxBudget: number | null
  rpmLimit: number | null
  // The number of models the plan allows; null when the plan does not say.
  models: number | null
}

export interface UsageRow {
  id: string
  name: string
  spend: number
  maxBudget: number | null
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '')
const number = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null)

// The profile's membership; null when the profile has none.
export function membershipOf(profile: unknown): Membership | null {
  const m = isObject(profile) ? profile.membership : undefined
  if (!isObject(m)) return null
  return {
    level: text(m.level) || 'free',
    expiresAt: text(m.expires_at),
    maxBudget: number(m.max_budget),
    rpmLimit: number(m.rpm_limit),
    models: Array.isArray(m.models) ? m.models.length : null,
  }
}

// The plan's badge: its level in capitals, neutral for the free plan.
export function levelBadge(level: string): { text: string; tone: 'neutral' | 'accent' } {
  const shown = level === '' ? 'free' : level
  return { text: shown.toUpperCase(), tone: shown.toLowerCase() === 'free' ? 'neutral' : 'accent' }
}

const SHORT_DATE = new Intl.DateTimeFormat('en-GB', { day: '2-digit', month: '2-digit', year: 'numeric' })
const SHORT_DATE_UTC = new Intl.DateTimeFormat('en-GB', { day: '2-digit', month: '2-digit', year: 'numeric', timeZone: 'UTC' })

// A date as day/month/year; a text that is no date as it stands. A bare date ("2030-01-01")
// is that day wherever the user is.
export function shortDate(value: string): string {
  const time = parseTimestamp(value)
  if (time === null) return value
  return (/^\d{4}-\d{2}-\d{2}$/.test(value.trim()) ? SHORT_DATE_UTC : SHORT_DATE).format(time)
}

// The usage rows of a billing reply: the reply itself when it is a list, else its `keys`.
export function usageRows(reply: unknown): UsageRow[] {
  const list = Array.isArray(reply) ? reply : isObject(reply) && Array.isArray(reply.keys) ? reply.keys : []
  return list.filter(isObject).map((row, i) => ({
    id: text(row.key_id) || text(row.key) || String(i),
    name: text(row.key_alias) || text(row.key_name) || text(row.key) || '—',
    spend: number(row.spend) ?? 0,
    maxBudget: number(row.max_budget),
  }))
}

export const dollars = (amount: number): string => `$${amount.toFixed(2)}`

// The spends summed first, then shown with two decimals.
export function usageTotal(rows: readonly UsageRow[]): string {
  return dollars(rows.reduce((sum, row) => sum + row.spend, 0))
}
