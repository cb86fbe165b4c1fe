// The Skills page's rules as tables: the badge's precedence, what the search looks in, the
// installers offered, the fields of the dialog and what a save sends.
import { describe, expect, it } from 'vitest'
import type { SkillStatus } from '@/bridge/gatewayMethodMap'
import { configChecks, envNames, installPlan, savePayload, skillBadge, skillCounts, skillMatches, webAddress, type SkillBadge } from './skillRules'

const skill = (over: Partial<SkillStatus> = {}): SkillStatus => ({ name: 'demo', skillKey: 'demo', ...over })

describe('the badge', () => {
  it.each<[string, Partial<SkillStatus>, SkillBadge]>([
    ['disabled and eligible', { disabled: true, eligible: true }, 'disabled'],
    ['disabled and blocked', { disabled: true, blockedByAllowlist: true }, 'disabled'],
    ['blocked by the allow-list', { blockedByAllowlist: true, eligible: true }, 'blocked'],
    ['blocked by the agent filter', { blockedByAgentFilter: true, eligible: true }, 'blocked'],
    ['eligible', { eligible: true, disabled: false }, 'ready'],
    ['neither', { eligible: false }, 'needsSetup'],
    ['nothing said', {}, 'needsSetup'],
  ])('%s → %s', (_, over, badge) => {
    expect(skillBadge(skill(over))).toBe(badge)
  })
})

describe('the search', () => {
  const gemini = skill({
    name: 'gemini',
    description: 'Ask Gemini from the terminal',
    source: 'openclaw-workspace',
    bundled: false,
    eligible: false,
    missing: { bins: ['gemini'], anyBins: ['uvx', 'pipx'] },
  })
  const weather = skill({ name: 'weather', description: 'Forecasts', source: 'openclaw-bundled', bundled: true, eligible: true })

  it.each<[string, string, string[]]>([
    ['blank', '   ', ['gemini', 'weather']],
    ['"Bundled", in any case', 'BUNDLED', ['weather']],
    ['a missing tool', 'pipx', ['gemini']],
    ['a missing tool, trimmed', '  uvx ', ['gemini']],
    ['the badge text', 'needs setup', ['gemini']],
    ['the badge text of a ready skill', 'ready', ['weather']],
    ['the description', 'terminal', ['gemini']],
    ['the source', 'workspace', ['gemini']],
    ['nothing', 'docker', []],
  ])('by %s', (_, query, found) => {
    expect([gemini, weather].filter((s) => skillMatches(s, query)).map((s) => s.name)).toEqual(found)
  })

  it('counts ready as eligible and off as disabled', () => {
    expect(skillCounts([gemini, weather, skill({ disabled: true })])).toEqual({ n: 3, ready: 1, disabled: 1 })
  })
})

describe('the installers', () => {
  it.each<[string, SkillStatus['install'], { ids: string[]; labels: string[]; unavailable: string[]; manual: boolean }]>([
    [
      'node first, Homebrew listed apart',
      [
        { id: 'npm-1', kind: 'npm', label: 'Install with npm' },
        { id: 'brew-0', kind: 'brew', label: 'Install rg (brew)' },
        { id: 'node-2', kind: 'node', label: '' },
      ],
      { ids: ['node-2', 'npm-1'], labels: ['node', 'Install with npm'], unavailable: ['Install rg (brew)'], manual: false },
    ],
    ['Homebrew only', [{ id: 'brew-0', kind: 'brew' }], { ids: [], labels: [], unavailable: ['brew'], manual: false }],
    ['none', [], { ids: [], labels: [], unavailable: [], manual: true }],
    ['none said', undefined, { ids: [], labels: [], unavailable: [], manual: true }],
  ])('%s', (_, install, expected) => {
    const plan = installPlan(skill({ install }))
    expect({
      ids: plan.buttons.map((b) => b.id),
      labels: plan.buttons.map((b) => b.label),
      unavailable: plan.unavailable,
      manual: plan.manual,
    }).toEqual(expected)
  })
})

describe('the dialog', () => {
  it.each<[string, Partial<SkillStatus>, string[]]>([
    ['the required names', { requirements: { env: ['A', 'B'] }, missing: { env: ['B'] } }, ['A', 'B']],
    ['else the missing ones', { requirements: { env: [] }, missing: { env: ['B'] } }, ['B']],
    ['none', {}, []],
  ])('asks for %s', (_, over, fields) => {
    expect(envNames(skill(over))).toEqual(fields)
  })

  it.each<[string, string, Record<string, string>, object]>([
    ['a blank key and no values', '  ', { A: '', B: ' ' }, { skillKey: 'demo' }],
    ['a key', ' k ', {}, { skillKey: 'demo', apiKey: 'k' }],
    ['values, the blank ones left out', '', { A: 'x', B: ' ' }, { skillKey: 'demo', env: { A: 'x' } }],
    ['a key and a value, trimmed', 'sk-1', { A: ' y ' }, { skillKey: 'demo', apiKey: 'sk-1', env: { A: 'y' } }],
  ])('a save of %s sends %j', (_, apiKey, values, payload) => {
    expect(savePayload('demo', apiKey, values)).toEqual(payload)
  })

  it('names a configuration check by its label, else its variable, else its path', () => {
    const checks = configChecks(skill({ configChecks: [{ label: 'Browser', path: 'browser.enabled', satisfied: true }, { env: 'TOKEN' }, { path: 'x.y' }] }))
    expect(checks).toEqual([
      { label: 'Browser', satisfied: true },
      { label: 'TOKEN', satisfied: false },
      { label: 'x.y', satisfied: false },
    ])
  })

  it.each<[unknown, string | null]>([
    ['https://example.org/skill', 'https://example.org/skill'],
    [' http://example.org ', 'http://example.org'],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    [undefined, null],
  ])('opens the homepage %j as %j', (value, url) => {
    expect(webAddress(value)).toBe(url)
  })
})
