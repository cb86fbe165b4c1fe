// The sidebar's rules, apart from its components: which conversations a filter and a query keep,
// the two groupings, a row's mark and age label, and the search overlay's list.
import type { GatewayAgent } from '@/logic/agents'
import type { TaskFilter } from '@/stores/nav'

export type { TaskFilter, TaskGroupBy } from '@/stores/nav'
export type MarkState = 'running' | 'unread' | 'active' | 'idle'

// A conversation as the chat view lists it.
export interface ListedConversation {
  id: string
  title: string
  messageCount?: number
  updatedAtMs?: number | null
  agentId?: string | null
  pinned?: boolean
  archived?: boolean
}

export interface SidebarRow {
  id: string
  title: string
  updatedAtMs: number
  agentId: string | null
}

const contains = (text: string, query: string) => text.toLowerCase().includes(query.toLowerCase())

function matches(c: { id: string; title: string }, query: string): boolean {
  return query === '' || contains(c.title, query) || contains(c.id, query)
}

function keptBy(filter: TaskFilter, archived: boolean | undefined): boolean {
  if (filter === 'archived') return archived === true
  if (filter === 'active') return archived !== true
  return true
}

// The rows a filter and a query keep, in the list's order (pinned first, then newest).
export function rowsToShow(list: readonly ListedConversation[], filter: TaskFilter, query = ''): SidebarRow[] {
  return list
    .filter((c) => keptBy(filter, c.archived) && matches(c, query))
    .map((c) => ({ id: c.id, title: c.title, updatedAtMs: c.updatedAtMs ?? 0, agentId: c.agentId ?? null }))
}

export interface DateGroup {
  key: string // "YYYY-MM-DD" of the UTC calendar date; also the header
  rows: SidebarRow[]
}

// By the UTC calendar date of the last update, newest date first; rows keep their order.
export function groupByDate(rows: readonly SidebarRow[]): DateGroup[] {
  const groups = new Map<string, SidebarRow[]>()
  for (const row of rows) {
    const key = new Date(row.updatedAtMs).toISOString().slice(0, 10)
    const group = groups.get(key)
    if (group) group.push(row)
    else groups.set(key, [row])
  }
  return [...groups.entries()].sort(([a], [b]) => (a < b ? 1 : a > b ? -1 : 0)).map(([key, r]) => ({ key, rows: r }))
}

export interface AgentGroup {
  agentId: string
  rows: SidebarRow[]
}

// By agent. A row without an agent belongs to the default agent. With the filter "active" or
// "all" the groups follow the known agents (the gateway's, then the default one, then those the
// conversations name), each shown even without rows; groups of other agents follow in the order
// their rows appear. With "archived" only agents with rows have a group, in that order.
export function groupByAgent(
  rows: readonly SidebarRow[],
  filter: TaskFilter,
  agents: readonly GatewayAgent[],
  defaultAgentId: string,
  conversations: readonly ListedConversation[] = [],
): AgentGroup[] {
  const byAgent = new Map<string, SidebarRow[]>()
  for (const row of rows) {
    const id = row.agentId || defaultAgentId
    const group = byAgent.get(id)
    if (group) group.push(row)
    else byAgent.set(id, [row])
  }
  if (filter === 'archived') return [...byAgent.entries()].map(([agentId, r]) => ({ agentId, rows: r }))

  const known: string[] = []
  const add = (id: string | null | undefined) => {
    if (id && !known.includes(id)) known.push(id)
  }
  for (const a of agents) add(a.id)
  add(defaultAgentId)
  for (const c of conversations) add(c.agentId)
  const groups = known.map((agentId) => ({ agentId, rows: byAgent.get(agentId) ?? [] }))
  for (const [agentId, r] of byAgent) if (!known.includes(agentId)) groups.push({ agentId, rows: r })
  return groups
}

export function markState(id: string, running: ReadonlySet<string>, unread: ReadonlySet<string>, activeId: string | null): MarkState {
  if (running.has(id)) return 'running'
  if (unread.has(id)) return 'unread'
  if (id === activeId) return 'active'
  return 'idle'
}

export type AgeLabel =
  | { kind: 'now' }
  | { kind: 'minutes' | 'hours' | 'days'; n: number }
  | { kind: 'yesterday' }
  | { kind: 'date'; text: string } // "MM-DD"

// Calendar days from `t` to `now` in local time (0: the same day).
function daysBetween(t: number, now: number): number {
  const a = new Date(t)
  const b = new Date(now)
  const day = (d: Date) => Date.UTC(d.getFullYear(), d.getMonth(), d.getDate())
  return Math.round((day(b) - day(a)) / 86_400_000)
}

// How long ago a row was updated, on the local calendar.
export function ageLabel(t: number, now: number): AgeLabel {
  const days = daysBetween(t, now)
  if (days <= 0) {
    const seconds = Math.floor(Math.max(0, now - t) / 1000)
    if (seconds < 60) return { kind: 'now' }
    if (seconds < 3600) return { kind: 'minutes', n: Math.floor(seconds / 60) }
    return { kind: 'hours', n: Math.floor(seconds / 3600) }
  }
  if (days === 1) return { kind: 'yesterday' }
  if (days <= 6) return { kind: 'days', n: days }
  const d = new Date(t)
  return { kind: 'date', text: `${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}` }
}

// The search overlay's list: conversations not archived whose title or id holds the query,
// newest first.
export function searchConversations(list: readonly ListedConversation[], query: string): ListedConversation[] {
  const q = query.trim() === '' ? '' : query
  return list
    .filter((c) => c.archived !== true && matches(c, q))
    .sort((a, b) => (b.updatedAtMs ?? 0) - (a.updatedAtMs ?? 0))
}
