import { describe, expect, it } from 'vitest'
import { chooseLocale } from './locale'

const fails = (): never => {
  throw new Error('unavailable')
}

describe('chooseLocale', () => {
  it.each([
    ['a stored English wins over a Chinese browser', () => 'en', () => 'zh-CN', 'en'],
    ['a stored Chinese wins over an English browser', () => 'zh-Hans', () => 'en-US', 'zh-Hans'],
    ['another stored language is ignored', () => 'fr', () => 'zh-TW', 'zh-Hans'],
    ['Traditional Chinese for Taiwan gives Simplified Chinese', () => null, () => 'zh-TW', 'zh-Hans'],
    ['upper-case ZH counts', () => null, () => 'ZH', 'zh-Hans'],
    ['US English gives English', () => null, () => 'en-US', 'en'],
    ['no browser language gives English', () => null, () => undefined, 'en'],
    ['an unreadable storage falls to the browser language', fails, () => 'zh-CN', 'zh-Hans'],
    ['an unreadable browser language gives English', () => null, fails, 'en'],
  ])('%s', (_name, stored, browser, want) => {
    expect(chooseLocale(stored, browser)).toBe(want)
  })
})
