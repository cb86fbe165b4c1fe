import { describe, expect, it } from 'vitest'
import { bubbleTime, elapsedClock } from './bubbleTime'

// Local times, so that the table holds in every time zone.
const local = (y: number, mo: number, d: number, h: number, mi: number): number => new Date(y, mo - 1, d, h, mi).getTime()

describe('bubbleTime', () => {
  const now = local(2026, 12, 15, 9, 30)
  it.each([
    ['earlier today', local(2026, 12, 15, 0, 0), '00:00'],
    ['later today (clock skew)', local(2026, 12, 15, 23, 59), '23:59'],
    ['yesterday, late', local(2026, 12, 14, 23, 59), '12-14 23:59'],
    ['same day a month before', local(2026, 11, 15, 9, 5), '11-15 09:05'],
    ['same day a year before', local(2025, 12, 15, 9, 5), '12-15 09:05'],
  ])('%s', (_name, at, shown) => {
    expect(bubbleTime(at, now)).toBe(shown)
  })
})

describe('elapsedClock', () => {
  it.each([
    [0, ''],
    [1, ''],
    [2, '2s'],
    [59, '59s'],
    [60, '1:00'],
    [65, '1:05'],
    [3600, '60:00'],
  ])('%i s', (seconds, shown) => {
    expect(elapsedClock(seconds)).toBe(shown)
  })
})
