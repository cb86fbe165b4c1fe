// The JSON records that commands take and answer, as the native side writes them. Store
// records keep their snake_case keys; argument records and most wire records are camelCase.
// A field typed `unknown` is a JSON value the native side passes through without reading it.

// ---- conversations (the store's own records) -------------------------------------------

export interface ConversationMeta {
  id: string // also the gateway session key, "agent:<agentId>:<uuid>"
  title: string
  updated_at_ms: number
  created_at_ms: number
  pinned: boolean
  message_count: number
  archived: boolean
  gateway_session_id?: string
}

// Where a page of the conversation list ends: the key of its last row.
export interface ConversationListKey {
  pinned: boolean
  updatedAtMs: number
  id: string
}

// A page of the conversation list (pinned first, then newest, then by id). `next` is null on the
// last page; `mark` differs between two pages when the list changed between them in a way that
// can have moved rows from one page to another. `changes` (the store's write mark) differs
// between two reads when anything at all was written to the store between them.
export interface ConversationPage {
  conversations: ConversationMeta[]
  next: ConversationListKey | null
  mark: string
  changes: string
}

export type MessageRole = 'user' | 'assistant' | 'system'

export interface ToolCall {
  tool_name: string
  input: unknown
  output: unknown // null when the tool has not answered
}

export interface Message {
  id: string
  conversation_id: string
  role: MessageRole
  content: string
  tool_calls: ToolCall[]
  attachments: unknown[] // as the sender supplied them
  thinking?: string
  idempotency_key?: string
  gateway_entry_id?: string
  created_at_ms: number
  seq: number
}

// ---- gateway connection ------------------------------------------------------------------

export interface GatewayStatus {
  kind: 'connected' | 'disconnected'
}

export type GatewayProbe =
  | { state: 'connected'; url: string; paired: boolean; server_name: string | null; protocol: number }
  | { state: 'reachable_needs_pairing'; url: string; error: string }
  | { state: 'unreachable'; url: string; error: string }

export interface GatewayCandidate {
  display_name: string
  url: string
  kind: 'loopback' | 'lan' | 'manual'
  tls_fingerprint_hint: string | null
}

// ---- chat -----------------------------------------------------------------------------------

// The thinking effort a message is sent with (logic/effort.ts lists them in order).
export type ThinkingEffort = 'default' | 'off' | 'minimal' | 'low' | 'medium' | 'high'

export interface SendChatStarted {
  run_id: string
  user_message: Message
}

export interface PickedChatFile {
  path: string
  fileName: string
  mimeType: string
  sizeBytes: number
  isImage: boolean
}

// ---- sign-in and account ---------------------------------------------------------------

export interface DeviceFlowSession {
  device_code: string
  verification_url: string
  expires_in_seconds: number
}

export interface IssuedTokens {
  access_token: string
  refresh_token: string // possibly empty
  expires_in_seconds: number
  user_id: string
  user_display_name: string
}

export type PollOutcome =
  | { status: 'pending' }
  | { status: 'expired' }
  | { status: 'completed'; tokens?: IssuedTokens }

export interface AuthToken {
  access_token: string
  refresh_token: string | null
  expires_at: number | null // Unix seconds; null: does not expire
  user_display_name: string
}

// The provider entry of the maker's model service, as openclaw.json holds it.
export interface VelmoraProvider {
  api: string
  apiKey: string
  baseUrl: string
  models: Array<{ id: string; name: string; input: string[]; [key: string]: unknown }>
}

// ---- local gateway runtime -----------------------------------------------------------------

export interface GatewayRuntimeStatus {
  installed: boolean
  running: boolean
}

export interface GatewayRuntimeUpgradeStatus {
  managed: boolean
  current: string | null
  baseline: string
  outdated: boolean
}

export interface SafeRepairOutcome {
  kind: 'already_correct' | 'config_only' | 'scheduled' | 'deferred' | 'coalesced' | 'restarted' | 'upgrade_required'
  active_count: number
  message: string
}

// Every key is written; an absent value is null.
export interface PluginRecord {
  id: string
  name: string | null
  version: string | null
  source: string | null
  origin: string | null
  enabled: boolean | null
  status: string | null
  channelIds: string[] | null
}

export interface PairingRequest {
  id: string
  code: string
  createdAt: string
  lastSeenAt: string | null
  meta: unknown
}

export interface PairingList {
  channel: string
  requests: PairingRequest[]
}

// A chat channel's plugin as the gateway package bundles it: its id and its folder.
export interface ChannelPlugin {
  plugin: string
  path: string
}

export type WslState =
  | { kind: 'not_applicable' }
  | { kind: 'not_installed' }
  | { kind: 'installed_no_distro' }
  | { kind: 'distro_not_running'; distro: string }
  | { kind: 'openclaw_not_installed'; distro: string }
  | { kind: 'gateway_not_running'; distro: string; openclaw_path: string }
  | { kind: 'all_ready'; distro: string; url: string }
  | { kind: 'detection_failed'; error: string }

// ---- managed scheduled jobs ----------------------------------------------------------------

export interface CronOutputConfig {
  mode: 'main' | 'external' | 'none'
  channel?: string | null
  accountId?: string | null
  target?: string | null
}

export interface CronOutputJob {
  conversationId: string
  jobId?: string | null
  taskName: string
  createdAtMs: number
  retiredAtMs?: number | null // negative while the retirement is under way
  routeVersion: number
  routeEffectiveAtMs: number
  output: CronOutputConfig
}

export interface ResolveDingtalkTargetInput {
  kind: 'user_id' | 'employee_number'
  value: string
}

export type DingtalkTargetResolution =
  | { status: 'resolved'; target: string }
  | {
      status:
        | 'invalid_input'
        | 'resolver_unavailable'
        | 'not_authenticated'
        | 'permission_denied'
        | 'not_found'
        | 'ambiguous'
        | 'timeout'
        | 'provider_unavailable'
    }

export interface CreateManagedCronInput {
  name: string
  schedule: unknown
  message: string
  output?: CronOutputConfig // absent: { mode: 'main' }
}

export interface UpdateManagedCronOutputInput {
  jobId: string
  taskName: string
  output: CronOutputConfig
}

export interface CreateManagedCronResult {
  job: unknown // the gateway's job as received
  outputJob: CronOutputJob | null
}

export interface CronLatestResult {
  jobId: string
  messageId: string
  content: string
  effectiveRunAtMs: number
  createdAtMs: number
}

export interface SyncCronOutputsResult {
  compatible: boolean
  imported: number
  skipped: number
  conversationIds: string[]
  messageIds: string[]
  removedMessageIds: string[]
  operationalError?: string
}

export interface RemoveManagedCronResult {
  removed: boolean
  job?: unknown
  sync: SyncCronOutputsResult
  operationalError?: string
}

// ---- scheduled jobs set up in the chat ----------------------------------------------------------

export interface ConversationalCronPromptInput {
  sourceConversationId: string
  sourceAgentId: string
  message: string
  timezone: string
}

export interface ConfirmConversationalCronInput {
  sourceConversationId: string
  message: string
}

export type CronProposalAction = 'create' | 'update' | 'pause' | 'resume' | 'delete'

export interface CronTaskCandidate {
  name: string
  scheduleSummary?: string
  enabled: boolean
}

export interface CronDetailRow {
  label: string
  value: string
}

// The job a proposal would create or change; the keys beyond these three depend on the job.
export interface ConversationalCronSpec {
  name: string
  agentId: string
  scheduleSummary: string
  [key: string]: unknown
}

export interface PendingCronProposal {
  sourceConversationId: string
  sourceAgentId: string
  version: number
  action: CronProposalAction
  spec: ConversationalCronSpec
  rows: CronDetailRow[]
  requiredConfirmation: string
  createdAtMs: number
  targetRevision?: string
}

export type ConversationalCronReply =
  | { kind: 'not_cron' }
  | { kind: 'clarification'; message: string }
  | { kind: 'selection'; message: string; candidates: CronTaskCandidate[] }
  | { kind: 'confirmation'; proposal: PendingCronProposal }
  | { kind: 'cancelled'; message: string }

export interface ConfirmedConversationalCron {
  action: CronProposalAction
  proposalVersion: number
  spec: ConversationalCronSpec
  gatewayResult: unknown
}

// ---- the window shell ----------------------------------------------------------------------

export interface IslandTrayUpdate {
  running: number
  pending: number
  tooltip: string
  runningLabel: string
  pendingLabel: string
}

// A newer release the shell's updater found: its version and the running one, with the
// release's date and notes when the manifest gives them.
export interface UpdateOffer {
  version: string
  currentVersion: string
  date?: string | null
  notes?: string | null
}
