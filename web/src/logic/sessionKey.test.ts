import { describe, expect, it } from 'vitest'
import { sessionKeyOf } from './sessionKey'

describe('session keys', () => {
  it.each([
    ['agent:Writer:ABC', 'main', 'agent:writer:abc'],
    [' 1234-ABCD ', 'Writer', 'agent:writer:1234-abcd'],
    ['1234', '  ', 'agent:main:1234'],
    ['1234', null, 'agent:main:1234'],
    ['  ', 'writer', ''],
  ])('%j with agent %j', (id, agent, key) => {
    expect(sessionKeyOf(id, agent)).toBe(key)
  })
})
