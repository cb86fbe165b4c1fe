// The check of agents' tool permissions on one `config.get` reply: which agents have no tool
// profile of their own while the profile they end up with is "minimal" (their tools cut down to
// almost nothing), so the user can give them "full" back. The check reads the configuration as
// written (the source view) for what each agent sets itself, and the configuration in force
// (`config`) for what it inherits; anything it cannot read safely makes the report "invalid"
// with the code of the first fault met, and nothing is offered for repair.
import type { ConfigGetReply } from '@/bridge/gatewayMethodMap'
import { isObject, type JsonObject } from '@/logic/objects'

export const TOOL_ISSUE_CODES = [
  'config-missing',
  'config-invalid',
  'gateway-issues',
  'missing-hash',
  'missing-config-view',
  'invalid-source-agents',
  'invalid-source-agent',
  'invalid-agent-id',
  'duplicate-agent-id',
  'invalid-agent-tools',
  'invalid-agent-profile',
  'invalid-effective-agents',
  'invalid-effective-agent',
  'invalid-effective-tools',
  'unresolved-effective-profile',
  'missing-effective-agent',
] as const
export type ToolIssueCode = (typeof TOOL_ISSUE_CODES)[number]

export interface ToolProfileCandidate {
  id: string
  name: string | null
  currentProfile: 'minimal'
  proposedProfile: 'full'
}

export interface AgentToolReport {
  status: 'passed' | 'pending' | 'invalid'
  checkedHash: string | null
  // ISO time of the check.
  checkedAt: string
  candidates: ToolProfileCandidate[]
  issueCode?: ToolIssueCode
}

// What the Config file page shows for the check.
export type ToolCheckStatus = 'checking' | 'failed' | AgentToolReport['status']

class Invalid {
  constructor(readonly code: ToolIssueCode) {}
}

function fail(code: ToolIssueCode): never {
  throw new Invalid(code)
}

function nonBlank(v: unknown): string | null {
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : null
}

// The configuration as written: `sourceConfig`, else `parsed`.
export function sourceViewOf(reply: ConfigGetReply): JsonObject | null {
  return isObject(reply.sourceConfig) ? reply.sourceConfig : isObject(reply.parsed) ? reply.parsed : null
}

// `agents.list` of a configuration: none without `agents`; `code` when `agents` is no object or
// its `list` no list.
function agentList(config: JsonObject, code: ToolIssueCode): unknown[] {
  if (config.agents === undefined) return []
  const agents = config.agents
  if (!isObject(agents)) fail(code)
  if (agents.list === undefined) return []
  if (!Array.isArray(agents.list)) fail(code)
  return agents.list
}

// A tool profile: none when `tools` or its `profile` is absent, else a non-blank text.
function ownProfile(entry: JsonObject, toolsCode: ToolIssueCode, profileCode: ToolIssueCode): string | null {
  if (entry.tools === undefined) return null
  if (!isObject(entry.tools)) fail(toolsCode)
  if (entry.tools.profile === undefined) return null
  return nonBlank(entry.tools.profile) ?? fail(profileCode)
}

interface SourceAgent {
  id: string
  name: string | null
  hasProfile: boolean
}

function sourceAgents(source: JsonObject): SourceAgent[] {
  const seen = new Set<string>()
  return agentList(source, 'invalid-source-agents').map((entry) => {
    if (!isObject(entry)) fail('invalid-source-agent')
    const id = nonBlank(entry.id) ?? fail('invalid-agent-id')
    if (seen.has(id)) fail('duplicate-agent-id')
    seen.add(id)
    const hasProfile = ownProfile(entry, 'invalid-agent-tools', 'invalid-agent-profile') !== null
    return { id, name: nonBlank(entry.name), hasProfile }
  })
}

function effectiveAgents(config: JsonObject): Map<string, JsonObject> {
  const byId = new Map<string, JsonObject>()
  for (const entry of agentList(config, 'invalid-effective-agents')) {
    const id = isObject(entry) ? nonBlank(entry.id) : null
    if (!id || byId.has(id)) fail('invalid-effective-agent')
    byId.set(id, entry as JsonObject)
  }
  return byId
}

function candidatesOf(reply: ConfigGetReply): ToolProfileCandidate[] {
  if (reply.exists !== true) fail('config-missing')
  if (reply.valid !== true) fail('config-invalid')
  for (const issues of [reply.issues, reply.legacyIssues]) {
    if (issues !== undefined && !(Array.isArray(issues) && issues.length === 0)) fail('gateway-issues')
  }
  if (!nonBlank(reply.hash)) fail('missing-hash')
  const source = sourceViewOf(reply)
  const config = reply.config
  if (!source || !isObject(config)) fail('missing-config-view')

  const inheriting = sourceAgents(source).filter((agent) => !agent.hasProfile)
  if (inheriting.length === 0) return []

  const effective = effectiveAgents(config)
  const global = ownProfile(config, 'invalid-effective-tools', 'unresolved-effective-profile')
  return inheriting.flatMap((agent): ToolProfileCandidate[] => {
    const entry = effective.get(agent.id) ?? fail('missing-effective-agent')
    const profile = ownProfile(entry, 'invalid-effective-tools', 'unresolved-effective-profile') ?? global
    return profile === 'minimal' ? [{ id: agent.id, name: agent.name, currentProfile: 'minimal', proposedProfile: 'full' }] : []
  })
}

// The report on `reply`, checked at `now`.
export function checkAgentToolProfiles(reply: ConfigGetReply, now: Date): AgentToolReport {
  const checkedHash = nonBlank(reply.hash) ? (reply.hash as string) : null
  const checkedAt = now.toISOString()
  try {
    const candidates = candidatesOf(reply)
    return { status: candidates.length > 0 ? 'pending' : 'passed', checkedHash, checkedAt, candidates }
  } catch (e) {
    if (!(e instanceof Invalid)) throw e
    return { status: 'invalid', checkedHash, checkedAt, candidates: [], issueCode: e.code }
  }
}

// The status the page shows: checking while a load runs, failed after a failed load, without a
// report or without a configuration file, else the report's.
export function toolCheckStatus(loading: boolean, loadFailed: boolean, report: AgentToolReport | null): ToolCheckStatus {
  if (loading) return 'checking'
  if (loadFailed || !report || report.issueCode === 'config-missing') return 'failed'
  return report.status
}

export const REPORT_NOT_REPAIRABLE = 'agent tool profile report is not repairable'
export const NO_AGENTS_SELECTED = 'no agents selected'
export const notEligible = (id: string) => `agent is no longer eligible: ${id}`

// The patch that gives each selected candidate the "full" profile, in the report's order. It
// sets nothing but `tools.profile`: the gateway merges it into each agent by id, so the agents'
// other settings (their allow, alsoAllow and deny lists among them) stay as they are.
export function toolRepairPatch(report: AgentToolReport, selected: readonly string[]): JsonObject {
  if (report.status !== 'pending' || !report.checkedHash) throw new Error(REPORT_NOT_REPAIRABLE)
  if (selected.length === 0) throw new Error(NO_AGENTS_SELECTED)
  const candidates = new Set(report.candidates.map((c) => c.id))
  for (const id of selected) if (!candidates.has(id)) throw new Error(notEligible(id))
  const chosen = new Set(selected)
  const list = report.candidates.filter((c) => chosen.has(c.id)).map((c) => ({ id: c.id, tools: { profile: 'full' } }))
  return { agents: { list } }
}
