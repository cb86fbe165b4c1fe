// The sidebar's rules as tables. Local time is China's (UTC+8), so the UTC grouping and the
// local age labels part ways around midnight.
process.env.TZ = 'Asia/Shanghai'
import { describe, expect, it } from 'vitest'
import { ageLabel, groupByAgent, groupByDate, markState, rowsToShow, searchConversations, type ListedConversation } from './rules'

const at = (iso: string) => Date.parse(iso)

const list: ListedConversation[] = [
  // 07:30 on the 15th in China, still the 14th in UTC
  { id: 'c-pinned', title: 'Quarterly plan', updatedAtMs: at('2026-12-15T07:30:00+08:00'), agentId: 'writer', pinned: true },
  { id: 'c-new', title: 'Hello there', updatedAtMs: at('2026-12-15T02:00:00Z'), agentId: null },
  { id: 'c-old', title: 'Recipes', updatedAtMs: at('2026-12-01T09:00:00Z'), agentId: 'cook', archived: true },
  { id: 'c-gone', title: 'Taxes', agentId: 'ghost', archived: true },
]

describe('rows', () => {
  it.each([
    ['active', '', ['c-pinned', 'c-new']],
    ['archived', '', ['c-old', 'c-gone']],
    ['all', '', ['c-pinned', 'c-new', 'c-old', 'c-gone']],
    ['all', 'RECIPE', ['c-old']], // the title, ignoring case
    ['all', 'c-ne', ['c-new']], // or the id
    ['active', 'recipes', []],
  ] as const)('filter %s, query %j', (filter, query, ids) => {
    expect(rowsToShow(list, filter, query).map((r) => r.id)).toEqual(ids)
  })

  it('a missing time counts as 0', () => {
    expect(rowsToShow(list, 'archived')[1].updatedAtMs).toBe(0)
  })
})

describe('grouping', () => {
  it('by UTC date, newest first, rows in list order: early morning in China falls on the day before', () => {
    const groups = groupByDate(rowsToShow(list, 'all'))
    expect(groups.map((g) => [g.key, g.rows.map((r) => r.id)])).toEqual([
      ['2026-12-15', ['c-new']],
      ['2026-12-14', ['c-pinned']],
      ['2026-12-01', ['c-old']],
      ['1970-01-01', ['c-gone']],
    ])
  })

  const agents = [{ id: 'main' }, { id: 'writer' }]
  it('by agent, active: the known agents in order, empty ones included, then the others', () => {
    const groups = groupByAgent(rowsToShow(list, 'active'), 'active', agents, 'main', list)
    expect(groups.map((g) => [g.agentId, g.rows.map((r) => r.id)])).toEqual([
      ['main', ['c-new']], // no agent: the default one
      ['writer', ['c-pinned']],
      ['cook', []],
      ['ghost', []],
    ])
  })

  it('by agent, archived: only agents with archived conversations, in order of appearance', () => {
    const groups = groupByAgent(rowsToShow(list, 'archived'), 'archived', agents, 'main', list)
    expect(groups.map((g) => g.agentId)).toEqual(['cook', 'ghost'])
  })

  it('by agent: a default agent the gateway does not list still has its group', () => {
    const groups = groupByAgent([], 'all', [{ id: 'writer' }], 'main')
    expect(groups.map((g) => g.agentId)).toEqual(['writer', 'main'])
  })
})

describe('marks and ages', () => {
  it('running before unread before open', () => {
    const running = new Set(['a'])
    const unread = new Set(['a', 'b'])
    expect(['a', 'b', 'c', 'd'].map((id) => markState(id, running, unread, 'c'))).toEqual(['running', 'unread', 'active', 'idle'])
  })

  const now = at('2026-12-15T10:00:00+08:00')
  it.each([
    ['2026-12-15T09:59:01+08:00', { kind: 'now' }],
    ['2026-12-15T09:59:00+08:00', { kind: 'minutes', n: 1 }],
    ['2026-12-15T09:00:01+08:00', { kind: 'minutes', n: 59 }],
    ['2026-12-15T00:00:00+08:00', { kind: 'hours', n: 10 }],
    ['2026-12-14T23:59:59+08:00', { kind: 'yesterday' }], // 10 h ago, but yesterday
    ['2026-12-13T12:00:00+08:00', { kind: 'days', n: 2 }],
    ['2026-12-09T12:00:00+08:00', { kind: 'days', n: 6 }],
    ['2026-12-08T12:00:00+08:00', { kind: 'date', text: '12-08' }],
    ['2025-03-05T12:00:00+08:00', { kind: 'date', text: '03-05' }],
  ])('%s', (t, label) => {
    expect(ageLabel(at(t), now)).toEqual(label)
  })
})

describe('search', () => {
  it('search lists conversations not archived, newest first', () => {
    expect(searchConversations(list, '').map((c) => c.id)).toEqual(['c-new', 'c-pinned'])
    expect(searchConversations(list, '  ').map((c) => c.id)).toEqual(['c-new', 'c-pinned'])
    expect(searchConversations(list, 'PLAN').map((c) => c.id)).toEqual(['c-pinned'])
    expect(searchConversations(list, 'tax').map((c) => c.id)).toEqual([])
  })
})
