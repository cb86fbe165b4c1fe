// Every command the shell answers, with the JSON arguments it reads and the value it answers.
// `invoke` (typed.ts) takes its types from here, so a call with a wrong argument or a wrong
// use of the answer does not compile.
import type { GatewayMethod } from './gatewayMethodMap'
import type * as R from './records'
import type { Exact, Holds } from './typeCheck'

// The command names in the native listing's order. commands/tests/web_listing_test.cpp reads
// the names between the two marker lines and compares them with the native listing, so a
// command renamed, added or dropped on either side fails a test: keep one quoted name a line.
// command names: begin
export const COMMAND_NAMES = [
  'core_version',
  'gateway_url',
  'set_gateway_url',
  'agent_memory',
  'set_agent_memory',
  'probe_gateway_url',
  'gateway_request',
  'switch_session_model',
  'open_terminal',
  'open_path',
  'open_url',
  'repair_gateway',
  'restart_app',
  'gateway_autostart_enabled',
  'set_gateway_autostart',
  'account_profile',
  'account_keys_billing',
  'build_velmora_provider',
  'device_id',
  'pairing_device_id',
  'platform_tag',
  'start_device_flow',
  'poll_device_flow',
  'complete_device_flow',
  'refresh_access_token',
  'refresh_session_if_needed',
  'provision_local_gateway',
  'uninstall_local_gateway',
  'gateway_start',
  'gateway_stop',
  'gateway_restart',
  'refresh_account_models',
  'gateway_runtime_status',
  'gateway_logs',
  'gateway_runtime_upgrade_status',
  'upgrade_gateway_runtime',
  'safe_repair_gateway',
  'list_gateway_plugins',
  'pairing_list',
  'pairing_approve',
  'channel_plugin',
  'set_gateway_plugin_enabled',
  'install_gateway_plugin',
  'is_authenticated',
  'logout',
  'current_auth_token',
  'list_conversations',
  'list_conversations_page',
  'get_conversation',
  'create_conversation',
  'rename_conversation',
  'pin_conversation',
  'archive_conversation',
  'backfill_conversation_identity',
  'delete_conversation',
  'messages_for',
  'messages_for_page',
  'append_message',
  'delete_message',
  'pending_sync_count',
  'resolve_dingtalk_cron_target',
  'cron_output_compatible',
  'create_managed_cron',
  'update_managed_cron_output',
  'list_managed_cron_outputs',
  'latest_cron_output_result',
  'sync_cron_outputs',
  'remove_managed_cron',
  'propose_conversational_cron',
  'confirm_conversational_cron',
  'cancel_conversational_cron',
  'connect_gateway',
  'disconnect_gateway',
  'gateway_status',
  'send_chat',
  'cancel_chat',
  'pick_chat_files',
  'inspect_chat_paths',
  'read_chat_file_base64',
  'pair_gateway',
  'unpair_gateway',
  'is_gateway_paired',
  'discover_lan_gateways',
  'wsl_state',
  'wsl_state_autofix',
  'activity_island_update',
] as const
// command names: end

// The JSON keys each command reads, written as the native listing writes them (its `keys`): in
// the listing's order, blanks between, a trailing "?" for an optional key. The type check below
// proves every entry names exactly the keys of the command's `args` (and which are optional);
// commands/tests/web_listing_test.cpp reads the entries between the two marker lines and
// compares them with the listing. Keep one command a line.
// command keys: begin
export const COMMAND_KEYS = {
  core_version: '',
  gateway_url: '',
  set_gateway_url: 'url',
  agent_memory: '',
  set_agent_memory: 'enabled',
  probe_gateway_url: '',
  gateway_request: 'method params',
  switch_session_model: 'sessionKey modelRef',
  open_terminal: 'path',
  open_path: 'path',
  open_url: 'url',
  repair_gateway: '',
  restart_app: '',
  gateway_autostart_enabled: '',
  set_gateway_autostart: 'enabled',
  account_profile: '',
  account_keys_billing: '',
  build_velmora_provider: 'apiKey modelIds',
  device_id: '',
  pairing_device_id: '',
  platform_tag: '',
  start_device_flow: '',
  poll_device_flow: 'deviceCode',
  complete_device_flow: 'session',
  refresh_access_token: 'refreshToken',
  refresh_session_if_needed: '',
  provision_local_gateway: '',
  uninstall_local_gateway: '',
  gateway_start: '',
  gateway_stop: '',
  gateway_restart: '',
  refresh_account_models: '',
  gateway_runtime_status: '',
  gateway_logs: '',
  gateway_runtime_upgrade_status: '',
  upgrade_gateway_runtime: '',
  safe_repair_gateway: '',
  list_gateway_plugins: 'fresh?',
  pairing_list: 'channel accountId? fresh?',
  pairing_approve: 'channel code accountId?',
  channel_plugin: 'channel',
  set_gateway_plugin_enabled: 'id enabled',
  install_gateway_plugin: 'spec',
  is_authenticated: '',
  logout: '',
  current_auth_token: '',
  list_conversations: '',
  list_conversations_page: 'limit after?',
  get_conversation: 'id',
  create_conversation: 'title? agentId?',
  rename_conversation: 'id title',
  pin_conversation: 'id pinned',
  archive_conversation: 'id archived',
  backfill_conversation_identity: 'conversationId',
  delete_conversation: 'id',
  messages_for: 'conversationId',
  messages_for_page: 'conversationId before limit',
  append_message: 'conversationId role content',
  delete_message: 'conversationId messageId',
  pending_sync_count: '',
  resolve_dingtalk_cron_target: 'input',
  cron_output_compatible: '',
  create_managed_cron: 'input',
  update_managed_cron_output: 'input',
  list_managed_cron_outputs: '',
  latest_cron_output_result: 'jobId',
  sync_cron_outputs: '',
  remove_managed_cron: 'jobId',
  propose_conversational_cron: 'input',
  confirm_conversational_cron: 'input',
  cancel_conversational_cron: 'sourceConversationId',
  connect_gateway: '',
  disconnect_gateway: '',
  gateway_status: '',
  send_chat: 'conversationId message attachments? agentId? thinking? effort? gatewayMessage?',
  cancel_chat: 'runId',
  pick_chat_files: '',
  inspect_chat_paths: 'paths',
  read_chat_file_base64: 'path',
  pair_gateway: 'bootstrapToken',
  unpair_gateway: '',
  is_gateway_paired: '',
  discover_lan_gateways: 'timeoutMs?',
  wsl_state: '',
  wsl_state_autofix: '',
  activity_island_update: 'update',
} as const
// command keys: end

// A command that reads no argument.
type None = Record<string, never>

// Optional keys may be left out or given as null; both read as none on the native side.
export interface CommandMap {
  core_version: { args: None; result: string }
  gateway_url: { args: None; result: string }
  set_gateway_url: { args: { url: string }; result: null }
  agent_memory: { args: None; result: boolean }
  set_agent_memory: { args: { enabled: boolean }; result: null }
  probe_gateway_url: { args: None; result: R.GatewayProbe }
  // Only the gateway methods the shell allows (gatewayMethodMap.ts); the page sends them through
  // the typed wrappers of gateway.ts. `params` may be any JSON value, null included.
  gateway_request: { args: { method: GatewayMethod; params: unknown }; result: unknown }
  switch_session_model: { args: { sessionKey: string; modelRef: string }; result: null }
  open_terminal: { args: { path: string }; result: null }
  open_path: { args: { path: string }; result: null }
  open_url: { args: { url: string }; result: null }
  repair_gateway: { args: None; result: null }
  // Answers only when the restart could not be started.
  restart_app: { args: None; result: null }
  gateway_autostart_enabled: { args: None; result: boolean }
  set_gateway_autostart: { args: { enabled: boolean }; result: null }
  // The account service's reply bodies, handed on unread.
  account_profile: { args: None; result: unknown }
  account_keys_billing: { args: None; result: unknown }
  build_velmora_provider: { args: { apiKey: string; modelIds: string[] }; result: R.VelmoraProvider }
  device_id: { args: None; result: string }
  pairing_device_id: { args: None; result: string | null }
  platform_tag: { args: None; result: string }
  start_device_flow: { args: None; result: R.DeviceFlowSession }
  poll_device_flow: { args: { deviceCode: string }; result: R.PollOutcome }
  complete_device_flow: { args: { session: R.DeviceFlowSession }; result: R.AuthToken }
  refresh_access_token: { args: { refreshToken: string }; result: R.AuthToken }
  refresh_session_if_needed: { args: None; result: R.AuthToken | null }
  // Reports its steps as "provision:progress" events.
  provision_local_gateway: { args: None; result: null }
  uninstall_local_gateway: { args: None; result: null }
  gateway_start: { args: None; result: null }
  gateway_stop: { args: None; result: null }
  gateway_restart: { args: None; result: null }
  // Whether the provider entry was rewritten.
  refresh_account_models: { args: None; result: boolean }
  gateway_runtime_status: { args: None; result: R.GatewayRuntimeStatus }
  gateway_logs: { args: None; result: string }
  gateway_runtime_upgrade_status: { args: None; result: R.GatewayRuntimeUpgradeStatus }
  upgrade_gateway_runtime: { args: None; result: null }
  safe_repair_gateway: { args: None; result: R.SafeRepairOutcome }
  // `fresh`: run the command line even when the last list is still good.
  list_gateway_plugins: { args: { fresh?: boolean }; result: R.PluginRecord[] }
  pairing_list: { args: { channel: string; accountId?: string | null; fresh?: boolean }; result: R.PairingList }
  pairing_approve: { args: { channel: string; code: string; accountId?: string | null }; result: null }
  // The gateway package's own plugin for the channel; null when it has none or the gateway is
  // not the local one.
  channel_plugin: { args: { channel: string }; result: R.ChannelPlugin | null }
  set_gateway_plugin_enabled: { args: { id: string; enabled: boolean }; result: null }
  install_gateway_plugin: { args: { spec: string }; result: null }
  is_authenticated: { args: None; result: boolean }
  logout: { args: None; result: null }
  current_auth_token: { args: None; result: R.AuthToken | null }
  list_conversations: { args: None; result: R.ConversationMeta[] }
  // At most `limit` conversations in the list's order, after the key `after` (from the first
  // without one); the answer's `next` asks for the following page.
  list_conversations_page: {
    args: { limit: number; after?: R.ConversationListKey | null }
    result: R.ConversationPage
  }
  get_conversation: { args: { id: string }; result: R.ConversationMeta | null }
  create_conversation: { args: { title?: string | null; agentId?: string | null }; result: R.ConversationMeta }
  rename_conversation: { args: { id: string; title: string }; result: null }
  pin_conversation: { args: { id: string; pinned: boolean }; result: null }
  archive_conversation: { args: { id: string; archived: boolean }; result: null }
  backfill_conversation_identity: { args: { conversationId: string }; result: null }
  delete_conversation: { args: { id: string }; result: null }
  messages_for: { args: { conversationId: string }; result: R.Message[] }
  // At most `limit` messages with a `seq` below `before`, oldest first.
  messages_for_page: { args: { conversationId: string; before: number; limit: number }; result: R.Message[] }
  append_message: { args: { conversationId: string; role: R.MessageRole; content: string }; result: R.Message }
  delete_message: { args: { conversationId: string; messageId: string }; result: null }
  pending_sync_count: { args: None; result: number }
  resolve_dingtalk_cron_target: { args: { input: R.ResolveDingtalkTargetInput }; result: R.DingtalkTargetResolution }
  cron_output_compatible: { args: None; result: boolean }
  create_managed_cron: { args: { input: R.CreateManagedCronInput }; result: R.CreateManagedCronResult }
  update_managed_cron_output: { args: { input: R.UpdateManagedCronOutputInput }; result: R.CronOutputJob | null }
  list_managed_cron_outputs: { args: None; result: R.CronOutputJob[] }
  latest_cron_output_result: { args: { jobId: string }; result: R.CronLatestResult | null }
  sync_cron_outputs: { args: None; result: R.SyncCronOutputsResult }
  remove_managed_cron: { args: { jobId: string }; result: R.RemoveManagedCronResult }
  propose_conversational_cron: { args: { input: R.ConversationalCronPromptInput }; result: R.ConversationalCronReply }
  confirm_conversational_cron: {
    args: { input: R.ConfirmConversationalCronInput }
    result: R.ConfirmedConversationalCron
  }
  cancel_conversational_cron: { args: { sourceConversationId: string }; result: R.ConversationalCronReply }
  connect_gateway: { args: None; result: R.GatewayStatus }
  disconnect_gateway: { args: None; result: R.GatewayStatus }
  gateway_status: { args: None; result: R.GatewayStatus }
  // The run's reply follows as "chat:event" and "chat:thinking" events.
  send_chat: {
    args: {
      conversationId: string
      message: string
      attachments?: unknown[] | null
      agentId?: string | null
      thinking?: boolean | null
      effort?: R.ThinkingEffort | null
      gatewayMessage?: string | null
    }
    result: R.SendChatStarted
  }
  cancel_chat: { args: { runId: string }; result: null }
  pick_chat_files: { args: None; result: R.PickedChatFile[] }
  inspect_chat_paths: { args: { paths: string[] }; result: R.PickedChatFile[] }
  read_chat_file_base64: { args: { path: string }; result: string }
  // A pasted setup code or a bare bootstrap token.
  pair_gateway: { args: { bootstrapToken: string }; result: R.GatewayStatus }
  unpair_gateway: { args: None; result: null }
  is_gateway_paired: { args: None; result: boolean }
  discover_lan_gateways: { args: { timeoutMs?: number | null }; result: R.GatewayCandidate[] }
  wsl_state: { args: None; result: R.WslState }
  wsl_state_autofix: { args: None; result: R.WslState }
  activity_island_update: { args: { update: R.IslandTrayUpdate }; result: null }
}

export type CommandName = keyof CommandMap
export type CommandArgs<K extends CommandName> = CommandMap[K]['args']
export type CommandResult<K extends CommandName> = CommandMap[K]['result']

// The list and the map name the same commands: a name missing on either side fails the type
// check of the build.
export type ListedNamesAreTyped = Holds<Exact<(typeof COMMAND_NAMES)[number], CommandName>>

// The key lists against the argument types. A listed key list is read as two sets of names,
// the required and the optional ones; an argument type as the same two sets of its keys.
type Words<S extends string> = S extends `${infer W} ${infer Rest}` ? W | Words<Rest> : S extends '' ? never : S
type Unmarked<W> = W extends `${infer Name}?` ? Name : never
type KeysOf<A> = string extends keyof A ? never : keyof A & string
type OptionalKeysOf<A> = { [K in KeysOf<A>]: {} extends Pick<A, K & keyof A> ? K : never }[KeysOf<A>]
type KeysMatch<A, S extends string> = [
  Exact<Exclude<KeysOf<A>, OptionalKeysOf<A>>, Exclude<Words<S>, `${string}?`>>,
  Exact<OptionalKeysOf<A>, Unmarked<Words<S>>>,
] extends [true, true]
  ? true
  : false
// The commands whose listed keys differ from their `args`; the check names them when it fails.
type MiskeyedCommands = {
  [K in CommandName]: KeysMatch<CommandArgs<K>, (typeof COMMAND_KEYS)[K]> extends true ? never : K
}[CommandName]
type NoneOf<T extends never> = T
export type ListedKeysAreTyped = [Holds<Exact<keyof typeof COMMAND_KEYS, CommandName>>, NoneOf<MiskeyedCommands>]
