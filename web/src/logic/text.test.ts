import { describe, expect, it } from 'vitest'
import { fill, lookup, pluralKey } from './text'

describe('text lookup', () => {
  const en = { 'a.plain': 'Plain', 'a.twice': '{n} of {n} left, {who}', 'a.onlyEn': 'English only' }
  const zh = { 'a.plain': '普通', 'a.twice': '{who}：还剩 {n}/{n}' }

  it.each([
    ['the current table first', zh, 'a.plain', undefined, '普通'],
    ['English when the current table lacks the key', zh, 'a.onlyEn', undefined, 'English only'],
    ['the key itself when neither has it', zh, 'a.missing', undefined, 'a.missing'],
    ['every occurrence of a placeholder', en, 'a.twice', { n: 3, who: 'Ann' }, '3 of 3 left, Ann'],
    ['a placeholder without a value stays', en, 'a.twice', { n: 0 }, '0 of 0 left, {who}'],
    ['values do not touch a text without placeholders', en, 'a.plain', { n: 1 }, 'Plain'],
  ])('%s', (_name, table, key, values, want) => {
    expect(lookup(table, en, key, values)).toBe(want)
  })

  it('takes a value that looks like a placeholder literally, once', () => {
    expect(fill('{a} and {b}', { a: '{b}', b: 'x' })).toBe('{b} and x')
  })

  it('picks the singular key only for exactly one', () => {
    expect([0, 1, 2, 1.5].map((n) => pluralKey(n, 'one', 'other'))).toEqual(['other', 'one', 'other', 'other'])
  })
})
