// Which texts are times: the forms the gateway and the account service write, and nothing the
// browser would only guess at.
import { describe, expect, it } from 'vitest'
import { dayFirst, parseTimestamp } from './timestamps'

describe('a time as the gateway and the account service write it', () => {
  it.each<[string, unknown, number]>([
    ['in UTC with milliseconds', '2026-12-17T18:06:31.191Z', Date.UTC(2026, 11, 17, 18, 6, 31, 191)],
    ['at an offset (the gateway log)', '2026-07-01T14:03:05.250+02:00', Date.UTC(2026, 6, 1, 12, 3, 5, 250)],
    ['at a negative offset', '2026-07-01T14:03:05-05:30', Date.UTC(2026, 6, 1, 19, 33, 5)],
    ['with a longer fraction, cut to milliseconds', '2026-07-01T14:03:05.123456789Z', Date.UTC(2026, 6, 1, 14, 3, 5, 123)],
    ['without seconds', '2026-07-01T14:03Z', Date.UTC(2026, 6, 1, 14, 3)],
    ['without a zone, as local time', '2026-07-31T10:00:00', new Date(2026, 6, 31, 10, 0, 0).getTime()],
    ['a bare date, as that day in UTC', '2030-01-01', Date.UTC(2030, 0, 1)],
    ['the leap day of a leap year', '2028-02-29T00:00:00Z', Date.UTC(2028, 1, 29)],
    ['epoch milliseconds', 1_751_378_585_000, 1_751_378_585_000],
  ])('%s', (_, value, time) => {
    expect(parseTimestamp(value)).toBe(time)
  })
})

describe('no time', () => {
  it.each<[string, unknown]>([
    ['a word and a number', 'abc 1'],
    ['a number as text', '12'],
    ['a month name', 'May 5'],
    ['a date written day first', '12/05/2026'],
    ['a space for the T', '2026-07-01 14:03:05'],
    ['a month past December', '2026-13-01T00:00:00Z'],
    ['a day past the end of its month', '2026-02-31'],
    ['the leap day of a common year', '2026-02-29'],
    ['an hour past 23', '2026-07-01T24:00:00Z'],
    ['an offset without its colon', '2026-07-01T14:03:05+0200'],
    ['an offset past 23 hours', '2026-07-01T14:03:05+24:00'],
    ['text after the time', '2026-07-01T14:03:05Z later'],
    ['an empty text', ''],
    ['a number that is no time', Number.NaN],
    ['a number beyond what a date holds', 9e15],
    ['null', null],
    ['an object', { date: '2030-01-01' }],
  ])('%s', (_, value) => {
    expect(parseTimestamp(value)).toBeNull()
  })
})

describe('a time shown day first', () => {
  it.each<[string, string]>([
    ['2026-07-31T10:00:00', '31/07/2026, 10:00'],
    ['yesterday', 'yesterday'],
    ['abc 1', 'abc 1'],
    ['12', '12'],
    ['2026-07-31 10:00', '2026-07-31 10:00'],
  ])('%j: %j', (text, shown) => {
    expect(dayFirst(text)).toBe(shown)
  })
})
