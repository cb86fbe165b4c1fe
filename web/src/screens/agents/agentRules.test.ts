// The agents page's rules as tables: the id a display name gives, which names are the same name,
// which are reserved or taken, how a failed creation reads, and where the theme comes from.
import { describe, expect, it } from 'vitest'
import type { GatewayAgent } from '@/bridge/gatewayMethodMap'
import { refused } from '@/config/config.fixtures'
import { agentIdFromName, agentTheme, createFailureText, isDuplicate, isReservedName, sameName } from './agentRules'

const UUID = '3F2A9C1D-77aa-4b1e-9c3d-0123456789ab'
const uuid = () => UUID

// 63 letters, a blank, then more: the slug's 64th character is "-", so the id is 63 letters.
const longWithDashAt64 = `${'a'.repeat(63)} tail`
const longWithoutDash = 'b'.repeat(80)

describe('the agent id of a display name', () => {
  it.each<[string, string]>([
    ['3D Artist', 'agent-3d-artist'],
    ['Café', 'cafe'],
    ['  Über Straße  ', 'uber-stra-e'],
    ['助手', 'agent-3f2a9c1d'],
    ['main', 'agent-3f2a9c1d'],
    ['  MAIN ', 'agent-3f2a9c1d'],
    ['--Writer!!  Bot--', 'writer-bot'],
    ['ｗｉｄｅ', 'wide'],
    ['42', 'agent-42'],
    [longWithDashAt64, 'a'.repeat(63)],
    [longWithoutDash, 'b'.repeat(64)],
    [`9${'c'.repeat(70)}`, `agent-9${'c'.repeat(57)}`],
  ])('%j → %s', (name, id) => {
    expect(agentIdFromName(name, uuid)).toBe(id)
  })

  it('cuts a long slug at 64 characters without leaving a "-" at its end', () => {
    const id = agentIdFromName(longWithDashAt64, uuid)
    expect(id).toHaveLength(63)
    expect(id.endsWith('-')).toBe(false)
  })

  it('takes a new random suffix for each creation', () => {
    const ids = ['aaaaaaaa-0000-4000-8000-000000000000', 'bbbbbbbb-0000-4000-8000-000000000000']
    const next = () => ids.shift()!
    expect([agentIdFromName('助手', next), agentIdFromName('助手', next)]).toEqual(['agent-aaaaaaaa', 'agent-bbbbbbbb'])
  })
})

describe('names', () => {
  it.each<[string, string, boolean]>([
    ['My  Agent', 'my agent', true],
    [' Writer\t', 'writer', true],
    ['ＷＲＩＴＥＲ', 'writer', true],
    ['Writer', 'Writer 2', false],
  ])('%j and %j are the same name: %s', (a, b, same) => {
    expect(sameName(a, b)).toBe(same)
  })

  it.each<[string, string, boolean]>([
    ['Main', 'main', true],
    ['ＭＡＩＮ', 'main', true],
    [' main ', 'main', true],
    ['Boss', 'boss', true],
    ['Main', 'boss', true],
    ['Mainframe', 'main', false],
    ['Writer', 'boss', false],
  ])('%j with the main key %j is reserved: %s', (name, mainKey, reserved) => {
    expect(isReservedName(name, mainKey)).toBe(reserved)
  })

  const agents: GatewayAgent[] = [
    { id: 'main', name: 'Main' },
    { id: 'writer', name: 'writer', identity: { name: 'Ada Writer' } },
  ]
  it.each<[string, string, boolean]>([
    ['ada  writer', 'ada-writer', true],
    ['Scribe', 'WRITER', true],
    ['writer', 'writer-2', false],
    ['Scribe', 'scribe', false],
  ])('%j with the id %s is taken: %s', (name, id, taken) => {
    expect(isDuplicate(name, id, agents)).toBe(taken)
  })
})

describe('a failed creation', () => {
  it.each<[string, unknown, string]>([
    ['reserved', refused('INVALID_REQUEST', '"main" is reserved'), '"Boss" is a reserved name — pick a different one.'],
    ['already there', refused('INVALID_REQUEST', 'agent "boss" already exists'), 'An agent named "Boss" already exists.'],
    ['a duplicate', new Error('duplicate agent id'), 'An agent named "Boss" already exists.'],
    ['refused otherwise', refused('UNAVAILABLE', 'rate limit exceeded for config.patch; retry after 41s'), 'rate limit exceeded for config.patch; retry after 41s'],
    ['unreachable', new Error('ECONNREFUSED'), "Can't reach the local gateway"],
  ])('%s reads as the form words it', (_, failure, text) => {
    expect(createFailureText(failure, 'Boss')).toContain(text)
  })
})

describe('the theme', () => {
  const agent: GatewayAgent = { id: 'writer', identity: { theme: ' calm prose ' } }
  it.each<[string, unknown, string]>([
    ['the identity answer without a theme', { agentId: 'writer', name: 'W' }, 'calm prose'],
    ['no identity answer', null, 'calm prose'],
    ['an identity answer with one', { agentId: 'writer', theme: 'sharp' }, 'sharp'],
  ])('with %s is %j', (_, identity, theme) => {
    expect(agentTheme(agent, identity)).toBe(theme)
  })
})
