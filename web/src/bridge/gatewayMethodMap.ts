// Every gateway method the shell lets the page send through `gateway_request`, with the params
// the gateway takes and the reply it answers. The wrappers in gateway.ts take their types from
// here. A reply holds the fields the page reads (the gateway sends more); a field the gateway
// may leave out is optional. Replies are not checked at run time.
import type { Exact, Holds } from './typeCheck'

// The method names, in the order of the shell's allow list (`kPageMethods` in
// core/src/connection/gateway_request.cpp). commands/tests/web_listing_test.cpp reads the names
// between the two marker lines and compares them, as a set, with that list, so a method allowed
// on one side only fails a test: keep one quoted name a line.
// gateway methods: begin
export const GATEWAY_METHODS = [
  'status',
  'config.get',
  'models.list',
  'sessions.describe',
  'agents.list',
  'agents.files.list',
  'agents.files.get',
  'sessions.files.list',
  'sessions.files.get',
  'agent.identity.get',
  'skills.status',
  'skills.bins',
  'channels.status',
  'cron.list',
  'chat.history',
  'logs.tail',
  'config.apply',
  'config.patch',
  'agents.create',
  'agents.update',
  'agents.delete',
  'agents.files.set',
  'channels.logout',
  'cron.add',
  'cron.update',
  'cron.remove',
  'cron.run',
  'skills.install',
  'skills.update',
] as const
// gateway methods: end

// A method that takes no params (sent as `{}`).
type None = Record<string, never>

// ---- status and configuration ----------------------------------------------------------------

export interface StatusReply {
  runtimeVersion?: string
  heartbeat?: {
    // The agent that runs when none is named.
    defaultAgentId?: string
    agents?: { agentId: string; enabled?: boolean; every?: string }[]
  }
  sessions?: {
    count?: number
    defaults?: { model?: string | null }
    byAgent?: {
      agentId?: string
      count?: number
      // Newest first; `age` in milliseconds since the session was last used.
      recent?: { configuredModel?: string | null; age?: number | null }[]
    }[]
  }
  eventLoop?: {
    degraded?: boolean
    reasons?: string[]
    // Share of the time the loop was busy, 0 to 1.
    utilization?: number
    delayP99Ms?: number
  }
  // One text per configured channel.
  channelSummary?: string[]
}

export interface ConfigGetReply {
  hash?: string
  path?: string
  exists?: boolean
  valid?: boolean
  issues?: unknown[]
  legacyIssues?: unknown[]
  // The file as written, and the same parsed; `config` has the gateway's defaults filled in
  // and is never written back.
  sourceConfig?: Record<string, unknown>
  parsed?: Record<string, unknown>
  config?: Record<string, unknown>
}

// A whole configuration text to write, and the hash of the configuration it replaces: the page
// never writes without naming its base.
export interface ConfigWriteParams {
  raw: string
  baseHash: string
  note?: string
  restartDelayMs?: number
}

// A patch merged into the configuration. The gateway refuses a patch that takes entries out of
// a list unless that list's path is named in `replacePaths` ("agents.list",
// "agents.list[].tools.allow"); a named list is replaced whole rather than merged by id.
export interface ConfigPatchParams extends ConfigWriteParams {
  replacePaths?: string[]
}

export interface ConfigWriteReply {
  ok: boolean
  path?: string
  // The configuration now in force (secrets redacted).
  config?: Record<string, unknown>
  // A patch that changed nothing.
  noop?: boolean
  restart?: unknown
}

// ---- models and sessions ---------------------------------------------------------------------

export interface ModelChoice {
  id: string
  name: string
  provider: string
  model?: string
  displayName?: string
  alias?: string
  available?: boolean
  contextWindow?: number
  reasoning?: boolean
}

export interface GatewaySession {
  key: string
  label?: string
  displayName?: string
  sessionId?: string
  updatedAt?: number | null
  thinkingLevel?: string
  // The model in force, and the one picked for the session (older gateways).
  model?: string
  modelProvider?: string
  modelOverride?: string
  providerOverride?: string
}

export interface ChatHistoryParams {
  sessionKey: string
  agentId?: string
  limit?: number
  offset?: number
  maxChars?: number
}

// A transcript line as the gateway keeps it: `content` is text or a list of typed items.
export interface ChatHistoryMessage {
  role?: string
  content?: unknown
  idempotencyKey?: string
  __openclaw?: { id?: string }
}

export interface ChatHistoryReply {
  sessionKey: string
  sessionId?: string
  // Oldest first.
  messages: ChatHistoryMessage[]
}

// ---- agents and their files ------------------------------------------------------------------

// An agent as agents.list gives it.
export interface GatewayAgent {
  id: string
  name?: string | null
  identity?: { name?: string | null; emoji?: string | null; theme?: string | null } | null
}

export interface AgentsListReply {
  defaultId: string
  mainKey: string
  scope: 'per-sender' | 'global'
  agents: GatewayAgent[]
}

export interface AgentIdentityReply {
  agentId: string
  name?: string
  emoji?: string
  avatar?: string
}

export interface AgentsCreateParams {
  name: string
  workspace: string
  model?: string
  emoji?: string
  avatar?: string
}

export interface AgentsCreateReply {
  ok: true
  agentId: string
  name: string
  workspace: string
  model?: string
}

export interface AgentsUpdateParams {
  agentId: string
  name?: string
  workspace?: string
  model?: string
  emoji?: string
  avatar?: string
}

// A file of an agent's workspace; `content` only when one file was read or written.
export interface AgentFile {
  name: string
  path: string
  missing: boolean
  size?: number
  updatedAtMs?: number
  content?: string
}

export interface AgentFilesReply {
  agentId: string
  // The workspace folder.
  workspace: string
  files: AgentFile[]
}

export interface AgentFileReply {
  agentId: string
  workspace: string
  file: AgentFile
}

// A file a session's agent read or wrote; `content` only when one file was read (and small
// enough to preview).
export interface SessionFile {
  path: string
  workspacePath?: string
  name: string
  kind: 'modified' | 'read'
  missing: boolean
  size?: number
  updatedAtMs?: number
  content?: string
}

export interface SessionFilesParams {
  sessionKey: string
  agentId?: string
}

export interface SessionFilesReply {
  sessionKey: string
  root?: string
  files: SessionFile[]
}

export interface SessionFileReply {
  sessionKey: string
  root?: string
  file: SessionFile
}

// ---- skills and channels ---------------------------------------------------------------------

// An installer the gateway offers for a skill's missing tools.
export interface SkillInstallOption {
  id: string
  kind: string
  label?: string
  bins?: string[]
}

// One configuration requirement of a skill and whether it is met (the gateway names it by its
// configuration path).
export interface SkillConfigCheck {
  path?: string
  label?: string
  env?: string
  satisfied?: boolean
}

export interface SkillRequirementNames {
  bins?: string[]
  anyBins?: string[]
  env?: string[]
  config?: string[]
  os?: string[]
}

export interface SkillStatus {
  name: string
  skillKey: string
  description?: string
  emoji?: string
  source?: string
  disabled?: boolean
  eligible?: boolean
  bundled?: boolean
  blockedByAllowlist?: boolean
  blockedByAgentFilter?: boolean
  // The environment variable that holds the skill's API key.
  primaryEnv?: string
  homepage?: string
  filePath?: string
  requirements?: SkillRequirementNames
  missing?: SkillRequirementNames
  configChecks?: SkillConfigCheck[]
  install?: SkillInstallOption[]
}

export interface SkillsStatusReply {
  workspaceDir?: string
  skills: SkillStatus[]
}

export interface SkillsInstallParams {
  name: string
  installId: string
  timeoutMs?: number
}

export type SkillsUpdateParams =
  | { skillKey: string; enabled?: boolean; apiKey?: string; env?: Record<string, string> }
  | { source: 'clawhub'; slug?: string; all?: boolean; agentId?: string }

export interface SkillsResultReply {
  ok: boolean
  message?: string
  skillKey?: string
}

export interface ChannelAccount {
  accountId: string
  name?: string
  enabled?: boolean
  configured?: boolean
  linked?: boolean
  running?: boolean
  connected?: boolean
  lastError?: string
  // Who may message the account directly ("open", "pairing", …) and the senders allowed.
  dmPolicy?: string
  allowFrom?: string[]
}

export interface ChannelsStatusReply {
  ts: number
  // The channels in the order to show them, and their names.
  channelOrder: string[]
  channelLabels: Record<string, string>
  channels: Record<string, unknown>
  channelAccounts: Record<string, ChannelAccount[]>
  channelDefaultAccountId: Record<string, string>
}

export interface ChannelsLogoutReply {
  channel: string
  accountId?: string
  cleared: boolean
}

// ---- scheduled jobs --------------------------------------------------------------------------

export type CronSchedule =
  | { kind: 'at'; at: string }
  | { kind: 'every'; everyMs: number; anchorMs?: number }
  | { kind: 'cron'; expr: string; tz?: string; staggerMs?: number }
  | { kind: 'on-exit'; command: string; cwd?: string }

export type CronRunStatus = 'ok' | 'error' | 'skipped'

// A job as cron.add takes it; `payload` and `delivery` are passed on unread.
export interface GatewayCronJobInput {
  name: string
  agentId?: string | null
  sessionKey?: string | null
  description?: string
  enabled?: boolean
  deleteAfterRun?: boolean
  schedule: CronSchedule
  sessionTarget: string
  wakeMode: 'next-heartbeat' | 'now'
  payload: Record<string, unknown>
  delivery?: Record<string, unknown>
}

// A job as the gateway lists it.
export interface GatewayCronJob extends GatewayCronJobInput {
  id: string
  enabled: boolean
  createdAtMs: number
  updatedAtMs: number
  state: Record<string, unknown>
  nextRunAtMs?: number
  lastRunAtMs?: number
  lastRunStatus?: CronRunStatus
  lastRunError?: string
}

export interface CronListParams {
  includeDisabled?: boolean
  enabled?: 'all' | 'enabled' | 'disabled'
  query?: string
  agentId?: string
  sortBy?: 'nextRunAtMs' | 'updatedAtMs' | 'name'
  sortDir?: 'asc' | 'desc'
  // At most 200 a page.
  limit?: number
  offset?: number
}

// One page of jobs; `nextOffset` is null on the last page.
export interface CronListReply {
  jobs: GatewayCronJob[]
  total: number
  offset: number
  limit: number
  hasMore: boolean
  nextOffset: number | null
  // Where each job's output goes, by job id.
  deliveryPreviews?: Record<string, unknown>
}

// A job created, or (for a declared job) the job the declaration converged to.
export type CronAddReply = GatewayCronJob | { created: boolean; updated?: boolean; job: GatewayCronJob }

export interface CronRunReply {
  ok: boolean
  enqueued?: boolean
  runId?: string
  // False with a reason when the job could not run at all.
  ran?: boolean
  reason?: string
}

// ---- logs ------------------------------------------------------------------------------------

export interface LogsTailParams {
  cursor?: number
  limit?: number
  maxBytes?: number
}

export interface LogsTailReply {
  file: string
  // Where the next read continues.
  cursor: number
  size: number
  lines: string[]
  truncated?: boolean
  reset?: boolean
}

// ---- the map ---------------------------------------------------------------------------------

export interface GatewayMethodMap {
  status: { params: None; reply: StatusReply }
  'config.get': { params: None; reply: ConfigGetReply }
  'models.list': { params: { view?: 'default' | 'configured' | 'all' }; reply: { models: ModelChoice[] } }
  // `session` is null while the gateway has no session of that key.
  'sessions.describe': { params: { key: string }; reply: { session: GatewaySession | null } }
  'agents.list': { params: None; reply: AgentsListReply }
  'agents.files.list': { params: { agentId: string }; reply: AgentFilesReply }
  'agents.files.get': { params: { agentId: string; name: string }; reply: AgentFileReply }
  'sessions.files.list': { params: SessionFilesParams; reply: SessionFilesReply }
  'sessions.files.get': { params: SessionFilesParams & { path: string }; reply: SessionFileReply }
  'agent.identity.get': { params: { agentId?: string; sessionKey?: string }; reply: AgentIdentityReply }
  'skills.status': { params: { agentId?: string }; reply: SkillsStatusReply }
  // For node connections only: the gateway refuses it on the page's operator connection.
  'skills.bins': { params: None; reply: { bins: string[] } }
  'channels.status': { params: { probe?: boolean; timeoutMs?: number; channel?: string }; reply: ChannelsStatusReply }
  'cron.list': { params: CronListParams; reply: CronListReply }
  'chat.history': { params: ChatHistoryParams; reply: ChatHistoryReply }
  'logs.tail': { params: LogsTailParams; reply: LogsTailReply }
  'config.apply': { params: ConfigWriteParams; reply: ConfigWriteReply }
  'config.patch': { params: ConfigPatchParams; reply: ConfigWriteReply }
  'agents.create': { params: AgentsCreateParams; reply: AgentsCreateReply }
  'agents.update': { params: AgentsUpdateParams; reply: { ok: true; agentId: string } }
  'agents.delete': {
    params: { agentId: string; deleteFiles?: boolean }
    reply: { ok: true; agentId: string; removedBindings: number }
  }
  'agents.files.set': { params: { agentId: string; name: string; content: string }; reply: AgentFileReply & { ok: true } }
  'channels.logout': { params: { channel: string; accountId?: string }; reply: ChannelsLogoutReply }
  'cron.add': { params: GatewayCronJobInput; reply: CronAddReply }
  'cron.update': { params: { id: string; patch: Partial<GatewayCronJobInput> }; reply: GatewayCronJob }
  'cron.remove': { params: { id: string }; reply: { ok: boolean; removed: boolean } }
  'cron.run': { params: { id: string; mode?: 'due' | 'force' }; reply: CronRunReply }
  'skills.install': { params: SkillsInstallParams; reply: SkillsResultReply }
  'skills.update': { params: SkillsUpdateParams; reply: SkillsResultReply }
}

export type GatewayMethod = keyof GatewayMethodMap
export type GatewayParams<M extends GatewayMethod> = GatewayMethodMap[M]['params']
export type GatewayReply<M extends GatewayMethod> = GatewayMethodMap[M]['reply']

// The list and the map name the same methods: a name missing on either side fails the type
// check of the build.
export type ListedMethodsAreTyped = Holds<Exact<(typeof GATEWAY_METHODS)[number], GatewayMethod>>
