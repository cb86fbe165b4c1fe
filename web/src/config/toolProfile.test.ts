import { describe, expect, it } from 'vitest'
import type { ConfigGetReply } from '@/bridge/gatewayMethodMap'
import {
  NO_AGENTS_SELECTED,
  REPORT_NOT_REPAIRABLE,
  TOOL_ISSUE_CODES,
  checkAgentToolProfiles,
  toolCheckStatus,
  toolRepairPatch,
  type AgentToolReport,
  type ToolIssueCode,
} from './toolProfile'

const NOW = new Date('2026-07-01T10:00:00Z')

// A healthy reply: agent "a" without tools of its own, the global profile `global`; `source` and
// `config` replace the two views' agents and tools.
function reply(over: Partial<ConfigGetReply> = {}, global: unknown = 'minimal'): ConfigGetReply {
  const agents = { list: [{ id: 'a', name: ' Ann ' }] }
  return {
    exists: true,
    valid: true,
    issues: [],
    legacyIssues: [],
    hash: 'h1',
    sourceConfig: { agents, tools: { profile: global } },
    config: { agents, tools: { profile: global } },
    ...over,
  }
}
const withSource = (agents: unknown, config?: unknown): ConfigGetReply =>
  reply({ sourceConfig: { agents }, config: { agents: config ?? agents, tools: { profile: 'minimal' } } })
const withConfig = (config: unknown): ConfigGetReply => reply({ config: config as Record<string, unknown> })

const check = (r: ConfigGetReply) => checkAgentToolProfiles(r, NOW)

describe('the tool-profile check', () => {
  const fixtures: [ToolIssueCode, ConfigGetReply][] = [
    ['config-missing', reply({ exists: false })],
    ['config-invalid', reply({ valid: false })],
    ['gateway-issues', reply({ issues: [{ path: 'agents', message: 'bad' }] })],
    ['gateway-issues', reply({ legacyIssues: [{}] })],
    ['missing-hash', reply({ hash: ' ' })],
    ['missing-config-view', reply({ sourceConfig: undefined })],
    ['missing-config-view', reply({ config: undefined })],
    ['invalid-source-agents', withSource([{ id: 'a' }])],
    ['invalid-source-agents', withSource({ list: { a: {} } })],
    ['invalid-source-agent', withSource({ list: ['a'] })],
    ['invalid-agent-id', withSource({ list: [{ id: ' ' }] })],
    ['duplicate-agent-id', withSource({ list: [{ id: 'a' }, { id: 'a ' }] })],
    ['invalid-agent-tools', withSource({ list: [{ id: 'a', tools: ['read'] }] })],
    ['invalid-agent-profile', withSource({ list: [{ id: 'a', tools: { profile: '' } }] })],
    ['invalid-effective-agents', withConfig({ agents: { list: 'a' } })],
    ['invalid-effective-agent', withConfig({ agents: { list: [{ id: 'a' }, { id: 'a' }] } })],
    ['invalid-effective-agent', withConfig({ agents: { list: [{ name: 'no id' }] } })],
    ['invalid-effective-tools', withConfig({ agents: { list: [{ id: 'a' }] }, tools: 'minimal' })],
    ['invalid-effective-tools', withConfig({ agents: { list: [{ id: 'a', tools: true }] } })],
    ['unresolved-effective-profile', withConfig({ agents: { list: [{ id: 'a' }] }, tools: { profile: 3 } })],
    ['unresolved-effective-profile', withConfig({ agents: { list: [{ id: 'a', tools: { profile: null } }] } })],
    ['missing-effective-agent', withConfig({ agents: { list: [{ id: 'b' }] }, tools: { profile: 'minimal' } })],
  ]

  it('has a fixture for each of its issue codes', () => {
    expect(new Set(fixtures.map(([code]) => code))).toEqual(new Set(TOOL_ISSUE_CODES))
  })

  it.each(fixtures)('%s', (code, r) => {
    expect(check(r)).toMatchObject({ status: 'invalid', issueCode: code, candidates: [] })
  })

  it('offers an agent that inherits the global "minimal", named as trimmed', () => {
    expect(check(reply())).toEqual({
      status: 'pending',
      checkedHash: 'h1',
      checkedAt: '2026-07-01T10:00:00.000Z',
      candidates: [{ id: 'a', name: 'Ann', currentProfile: 'minimal', proposedProfile: 'full' }],
    })
  })

  it.each([
    ['the global profile "full"', reply({}, 'full')],
    ['no global profile', reply({ sourceConfig: { agents: { list: [{ id: 'a' }] } }, config: { agents: { list: [{ id: 'a' }] } } })],
    ['no agents', reply({ sourceConfig: {}, config: { tools: 'not read without agents' } })],
    ['every agent with a profile of its own', withSource({ list: [{ id: 'a', tools: { profile: 'minimal' } }] })],
    ['an agent that sets "coding" in force', withConfig({ agents: { list: [{ id: 'a', tools: { profile: 'coding' } }] }, tools: { profile: 'minimal' } })],
  ])('passes with %s', (_, r) => {
    expect(check(r)).toMatchObject({ status: 'passed', candidates: [] })
  })

  it('offers only the inheriting agents, in their order, from the source view or parsed', () => {
    const agents = { list: [{ id: 'b' }, { id: 'own', tools: { profile: 'messaging' } }, { id: 'a', tools: { deny: ['x'] } }] }
    const r = reply({ sourceConfig: undefined, parsed: { agents }, config: { agents, tools: { profile: 'minimal' } } })
    expect(check(r).candidates.map((c) => [c.id, c.name])).toEqual([['b', null], ['a', null]])
  })
})

describe('the status shown', () => {
  const pending = check(reply())
  it.each([
    [true, false, pending, 'checking'],
    [false, true, pending, 'failed'],
    [false, false, null, 'failed'],
    [false, false, check(reply({ exists: false })), 'failed'],
    [false, false, check(reply({ valid: false })), 'invalid'],
    [false, false, pending, 'pending'],
  ] as const)('loading %s, failed %s → %s', (loading, failed, report, want) => {
    expect(toolCheckStatus(loading, failed, report)).toBe(want)
  })
})

describe('the repair patch', () => {
  const two: AgentToolReport = check(
    reply({
      sourceConfig: { agents: { list: [{ id: 'a', tools: { allow: ['read'] } }, { id: 'b' }] } },
      config: { agents: { list: [{ id: 'a' }, { id: 'b' }] }, tools: { profile: 'minimal' } },
    }),
  )

  it('sets only tools.profile of the selected candidates, in their order', () => {
    expect(toolRepairPatch(two, ['b', 'a'])).toEqual({
      agents: { list: [{ id: 'a', tools: { profile: 'full' } }, { id: 'b', tools: { profile: 'full' } }] },
    })
    expect(toolRepairPatch(two, ['b'])).toEqual({ agents: { list: [{ id: 'b', tools: { profile: 'full' } }] } })
  })

  it.each([
    ['a report that passed', check(reply({}, 'full')), ['a'], REPORT_NOT_REPAIRABLE],
    ['a report without hash', { ...two, checkedHash: null }, ['a'], REPORT_NOT_REPAIRABLE],
    ['nothing selected', two, [], NO_AGENTS_SELECTED],
    ['an agent that is no candidate', two, ['a', 'x'], 'agent is no longer eligible: x'],
  ])('refuses %s', (_, report, selected, message) => {
    expect(() => toolRepairPatch(report, selected)).toThrow(message)
  })
})
