// The times the gateway and the account service write, read strictly, and shown day first. The browser's own parsing
// takes almost any text for a date ("abc 1" is 1 January 2001, "12" is December 2001), so a text
// that is not one of these forms is no time and the page shows it as it stands:
//   - an ISO 8601 date, "2030-01-01": that day at midnight UTC;
//   - an ISO 8601 date and time, "2026-12-17T18:06:31.191Z", with the seconds and their fraction
//     optional, in UTC ("Z"), at an offset ("+08:00"), or without either (local time);
//   - a number, as milliseconds since 1970.

const ISO = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|[+-]\d{2}:\d{2})?)?$/

// The largest distance from 1970 a Date can hold.
const MAX_MS = 8.64e15

// The number of days in a month (1 to 12) of a year: day 0 of the month after is its last.
function daysIn(year: number, month: number): number {
  const probe = new Date(0)
  probe.setUTCFullYear(year, month, 0)
  return probe.getUTCDate()
}

function parseIso(text: string): number | null {
  const m = ISO.exec(text.trim())
  if (!m) return null
  const [, year, month, day, hour, minute, second = '00', fraction = '', zone = ''] = m
  if (+month < 1 || +month > 12 || +day < 1 || +day > daysIn(+year, +month)) return null
  // A bare date is read by the one rule of the language for it (UTC).
  if (hour === undefined) return Date.parse(`${year}-${month}-${day}`)
  if (+hour > 23 || +minute > 59 || +second > 59) return null
  if (zone.length === 6 && (+zone.slice(1, 3) > 23 || +zone.slice(4) > 59)) return null
  // Written out in the language's own date-time format, which every engine reads alike.
  const ms = fraction.slice(0, 3).padEnd(3, '0')
  return Date.parse(`${year}-${month}-${day}T${hour}:${minute}:${second}.${ms}${zone}`)
}

// The time `value` stands for, in milliseconds since 1970; null when it is no time.
export function parseTimestamp(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) && Math.abs(value) <= MAX_MS ? value : null
  if (typeof value !== 'string') return null
  const time = parseIso(value)
  return time !== null && Number.isFinite(time) ? time : null
}

const DAY_FIRST = new Intl.DateTimeFormat('en-GB', {
  day: '2-digit',
  month: '2-digit',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
})

// A time in milliseconds as day/month/year, hours:minutes (local time).
export function formatDayFirst(ms: number): string {
  return DAY_FIRST.format(ms)
}

// A time as written (see parseTimestamp) as day/month/year and hours:minutes (local time); a text
// that is no time as it stands.
export function dayFirst(text: string): string {
  const time = parseTimestamp(text)
  return time === null ? text : formatDayFirst(time)
}
