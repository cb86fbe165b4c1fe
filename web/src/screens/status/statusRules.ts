// Rules of the Status page: when it checks the gateway again, how long ago a session ran, which
// model is the default, and the runtime summary's lines as the cards show them.
import type { StatusReply } from '@/bridge/gatewayMethodMap'
import { t, type TextKey } from '@/i18n'
import { readModelSetting } from '@/config/models'
import { isObject, type JsonObject } from '@/logic/objects'

// Whether the page checks the gateway again after the program read its own connection
// (`previous`: the read before, null for none). Nothing while the two agree. When they differ:
// at a change of the program's answer; and, while the program is connected and the page shows
// otherwise, at each read that finds no check of the page's running (the program may have been
// reconnected before its poll saw the gateway go away). A connection the program lost while the
// gateway still answers the page is checked once, at the change, not at every read.
export function checkAgainAfterRead(
  previous: boolean | null,
  connected: boolean,
  shown: { connected: boolean; checking: boolean },
): boolean {
  if (connected === shown.connected) return false
  if (previous !== null && previous !== connected) return true
  return connected && !shown.checking
}

const SECOND = 1000
const MINUTE = 60 * SECOND
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

// The largest unit the age has a whole one of, rounded down; none for what is no age.
export function ageParts(ms: unknown): { key: TextKey; n: number } | null {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0) return null
  if (ms < MINUTE) return { key: 'status.ageSeconds', n: Math.floor(ms / SECOND) }
  if (ms < HOUR) return { key: 'status.ageMinutes', n: Math.floor(ms / MINUTE) }
  if (ms < DAY) return { key: 'status.ageHours', n: Math.floor(ms / HOUR) }
  return { key: 'status.ageDays', n: Math.floor(ms / DAY) }
}

// "42s ago", "3m ago", "5h ago", "2d ago"; "—" for what is no age.
export function ageText(ms: unknown): string {
  const parts = ageParts(ms)
  return parts ? t(parts.key, { n: parts.n }) : '—'
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '')

// The configuration a `config.get` reply carries: its `config`, or the reply itself when it
// has none.
export function configOfReply(reply: unknown): JsonObject | null {
  if (!isObject(reply)) return null
  return isObject(reply.config) ? reply.config : reply
}

// The primary reference of a model setting of `agents.defaults` ('' when unset).
export function configuredPrimary(config: JsonObject | null, key: 'model' | 'imageModel'): string {
  const agents = config?.agents
  const defaults = isObject(agents) ? agents.defaults : undefined
  return isObject(defaults) ? readModelSetting(defaults[key]).primary : ''
}

// The default model the status summary reports.
export function summaryDefaultModel(summary: StatusReply | null): string {
  const sessions = summary?.sessions
  const defaults = isObject(sessions) ? sessions.defaults : undefined
  return isObject(defaults) ? text(defaults.model) : ''
}

// The default model: the configuration's primary, else the summary's; '' for none. `config` is
// the `config.get` reply (null when it failed).
export function chooseDefaultModel(config: unknown, summary: StatusReply | null): string {
  return configuredPrimary(configOfReply(config), 'model') || summaryDefaultModel(summary)
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)

export interface HealthView {
  degraded: boolean
  // The reasons of a degraded loop, joined.
  reasons: string
  // "load 42% · p99 12ms", each part when the summary has its number.
  load: string
}

export function healthOf(summary: StatusReply): HealthView {
  const loop = isObject(summary.eventLoop) ? summary.eventLoop : {}
  const reasons = Array.isArray(loop.reasons) ? loop.reasons.filter((r) => typeof r === 'string') : []
  const parts: string[] = []
  if (finite(loop.utilization)) parts.push(t('status.load', { n: Math.round(loop.utilization * 100) }))
  if (finite(loop.delayP99Ms)) parts.push(`· p99 ${Math.round(loop.delayP99Ms)}ms`)
  return { degraded: loop.degraded === true, reasons: reasons.join(', '), load: parts.join(' ') }
}

export function sessionCount(summary: StatusReply): number {
  const count = summary.sessions?.count
  return finite(count) ? count : 0
}

// The configured channels joined, or '' for none.
export function channelsText(summary: StatusReply): string {
  const list = Array.isArray(summary.channelSummary) ? summary.channelSummary : []
  return list.filter((c) => typeof c === 'string' && c !== '').join(', ')
}

export interface AgentRow {
  agentId: string
  isDefault: boolean
  // '' when neither a recent session nor the default says.
  model: string
  sessions: number
  // Of the most recent session.
  age: string
}

// One row per agent of the summary. An agent's model is its newest session's; the default agent
// without one runs the default model.
export function agentRows(summary: StatusReply, defaultModel: string): AgentRow[] {
  const byAgent = Array.isArray(summary.sessions?.byAgent) ? summary.sessions.byAgent : []
  const defaultAgent = text(summary.heartbeat?.defaultAgentId)
  return byAgent.filter(isObject).map((entry) => {
    const agentId = text(entry.agentId)
    const isDefault = agentId !== '' && agentId === defaultAgent
    const newest = Array.isArray(entry.recent) && isObject(entry.recent[0]) ? entry.recent[0] : null
    const model = text(newest?.configuredModel) || (isDefault ? defaultModel : '')
    return {
      agentId: agentId || '—',
      isDefault,
      model,
      sessions: finite(entry.count) ? entry.count : 0,
      age: ageText(newest?.age),
    }
  })
}
