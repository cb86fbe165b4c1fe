import { describe, expect, it } from 'vitest'
import { effortToSend, type ReasoningEffort } from './effort'

describe('effort to send', () => {
  const all: ReasoningEffort[] = ['minimal', 'low', 'medium', 'high']
  it.each([
    ['high', ['low', 'medium'], 'medium'],
    ['minimal', ['low', 'high'], 'low'],
    ['medium', ['low', 'high'], 'low'], // a tie: the lower one
    ['off', [], 'off'],
    ['default', ['low'], 'default'],
    ['low', [], 'default'],
    ['turbo', ['low', 'medium'], 'medium'], // not a level: the last supported
    ['high', all, 'high'],
  ] as const)('%s with %j sends %s', (pref, supported, sent) => {
    expect(effortToSend(pref, supported)).toBe(sent)
  })
})
