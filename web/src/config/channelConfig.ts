// Rules for the chat channels in the gateway's configuration (`channels`, and the plugins that
// carry them under `plugins.entries`).
//
// A channel has one or more bot accounts. The account "default" is the channel object itself
// (`channels.<channel>`); any other account is the member of that object's `accounts` named by
// its id. Each rule that changes the configuration answers a changed copy of what it was given
// (the source view of a fresh read, written back whole) and leaves the original alone.
//
// DingTalk runs as a plugin: a DingTalk channel works only while its plugin entry is enabled,
// and the plugin refuses a few keys that older set-ups wrote into the channel and its accounts.
import { isObject, type JsonObject } from '@/logic/objects'

export const DEFAULT_ACCOUNT = 'default'

// Who may message an account: anyone, or only the senders its owner approved.
export type AccessMode = 'open' | 'pairing'

// The account id as the configuration names it: trimmed, "default" when blank.
export function accountKey(accountId: string | null | undefined): string {
  const id = (accountId ?? '').trim()
  return id === '' ? DEFAULT_ACCOUNT : id
}

// The account id as the pairing commands (`pairing_list`, `pairing_approve`) take it: none for
// the default account (a blank id included), any other trimmed.
export function pairingAccountId(accountId: string | null | undefined): string | null {
  const id = accountKey(accountId)
  return id === DEFAULT_ACCOUNT ? null : id
}

export const DINGTALK_CHANNELS: readonly string[] = ['dingtalk', 'dingtalk-connector']
export const DINGTALK_UNSUPPORTED_KEYS: readonly string[] = ['enableAICard', 'requireMention', 'robotCode']

export function isDingTalkChannel(channel: string): boolean {
  return DINGTALK_CHANNELS.includes(channel)
}

// The DingTalk channels a configuration has (as objects under `channels`).
function dingTalkChannelsOf(config: JsonObject): string[] {
  const channels = config.channels
  return isObject(channels) ? DINGTALK_CHANNELS.filter((id) => isObject(channels[id])) : []
}

// `parent[key]` as an object, made one when it is not.
function objectAt(parent: JsonObject, key: string): JsonObject {
  const value = parent[key]
  if (isObject(value)) return value
  const made: JsonObject = {}
  parent[key] = made
  return made
}

// The channel object and each object among its `accounts`.
function channelAndAccounts(channel: JsonObject): JsonObject[] {
  const accounts = isObject(channel.accounts) ? Object.values(channel.accounts).filter(isObject) : []
  return [channel, ...accounts]
}

// A copy of `config` in which each DingTalk channel present has its plugin entry enabled (the
// entry's other members kept) and neither the channel nor any of its accounts holds a key the
// plugin refuses.
export function normalizeDingTalk(config: JsonObject): JsonObject {
  const out = structuredClone(config)
  for (const id of dingTalkChannelsOf(out)) normalizeDingTalkChannel(out, id)
  return out
}

// In place: the plugin entry of the DingTalk channel `id` (an object under `channels`) enabled,
// the refused keys gone from the channel and its accounts.
function normalizeDingTalkChannel(config: JsonObject, id: string): void {
  const entries = objectAt(objectAt(config, 'plugins'), 'entries')
  entries[id] = { ...(isObject(entries[id]) ? entries[id] : {}), enabled: true }
  for (const holder of channelAndAccounts((config.channels as JsonObject)[id] as JsonObject)) {
    for (const key of DINGTALK_UNSUPPORTED_KEYS) delete holder[key]
  }
}

// The same for a patch that the gateway merges into `stored`: leaving a key out of a patch keeps
// it on disk, so each refused key that the stored channel or one of its stored accounts holds is
// set to null (removed) in the patch, unless the patch removes that channel or account itself.
export function normalizeDingTalkPatch(patch: JsonObject, stored: unknown): JsonObject {
  const out = normalizeDingTalk(patch)
  const storedChannels = isObject(stored) && isObject(stored.channels) ? stored.channels : {}
  for (const id of dingTalkChannelsOf(out)) {
    const before = storedChannels[id]
    if (!isObject(before)) continue
    const channel = (out.channels as JsonObject)[id] as JsonObject
    const clear = (target: JsonObject, held: JsonObject) => {
      for (const key of DINGTALK_UNSUPPORTED_KEYS) if (held[key] !== undefined) target[key] = null
    }
    clear(channel, before)
    // A patch that removes or replaces the accounts (or one of them) by a non-object is left so.
    const replaced = (v: unknown) => v !== undefined && !isObject(v)
    if (!isObject(before.accounts) || replaced(channel.accounts)) continue
    for (const [account, held] of Object.entries(before.accounts)) {
      if (!isObject(held) || !DINGTALK_UNSUPPORTED_KEYS.some((key) => held[key] !== undefined)) continue
      if (isObject(channel.accounts) && replaced(channel.accounts[account])) continue
      clear(objectAt(objectAt(channel, 'accounts'), account), held)
    }
  }
  return out
}

// ---- accounts --------------------------------------------------------------------------------

// The account's object as configured (the channel object for "default"), or none.
export function configuredAccount(config: JsonObject, channel: string, accountId: string | null | undefined): JsonObject | null {
  const channels = config.channels
  const holder = isObject(channels) ? channels[channel.trim()] : undefined
  if (!isObject(holder)) return null
  const id = accountKey(accountId)
  if (id === DEFAULT_ACCOUNT) return holder
  const account = isObject(holder.accounts) ? holder.accounts[id] : undefined
  return isObject(account) ? account : null
}

// A copy of `config` with `values` written over the account's members (the channel and the
// account made when missing); a DingTalk channel then has its plugin enabled and the keys the
// plugin refuses removed.
export function writeAccount(
  config: JsonObject,
  channel: string,
  accountId: string | null | undefined,
  values: JsonObject,
): JsonObject {
  const out = structuredClone(config)
  const id = channel.trim()
  const holder = objectAt(objectAt(out, 'channels'), id)
  const account = accountKey(accountId)
  if (account === DEFAULT_ACCOUNT) Object.assign(holder, structuredClone(values))
  else {
    const accounts = objectAt(holder, 'accounts')
    accounts[account] = { ...(isObject(accounts[account]) ? accounts[account] : {}), ...structuredClone(values) }
  }
  if (isDingTalkChannel(id)) normalizeDingTalkChannel(out, id)
  return out
}

// A copy of `config` without the account. Removing "default" keeps the channel's other accounts
// (the channel object becomes just its `accounts`) or, when it has none, removes the channel.
export function removeAccount(config: JsonObject, channel: string, accountId: string | null | undefined): JsonObject {
  const out = structuredClone(config)
  const id = channel.trim()
  const channels = out.channels
  if (!isObject(channels) || !isObject(channels[id])) return out
  const holder = channels[id]
  const accounts = isObject(holder.accounts) ? holder.accounts : null
  const account = accountKey(accountId)
  if (account === DEFAULT_ACCOUNT) {
    if (accounts && Object.keys(accounts).length > 0) channels[id] = { accounts }
    else delete channels[id]
  } else if (accounts) {
    delete accounts[account]
  }
  return out
}

// A copy of `config` with the account's access mode set. Open lets every sender in: the gateway
// takes "open" only with "*" among the allowed senders, so it is added. Pairing takes "*" out
// again (it would let every sender past the approval) and narrows an "open" group policy to the
// allow list, so that approving a sender never opens every group.
export function setAccessMode(config: JsonObject, channel: string, accountId: string | null | undefined, mode: AccessMode): JsonObject {
  const account = configuredAccount(config, channel, accountId)
  const held = Array.isArray(account?.allowFrom) ? account.allowFrom.map((v) => String(v)) : []
  const values: JsonObject = { dmPolicy: mode }
  if (mode === 'open') {
    if (!held.includes('*')) values.allowFrom = [...held, '*']
  } else {
    if (held.includes('*')) values.allowFrom = held.filter((v) => v !== '*')
    if (account?.groupPolicy === 'open') values.groupPolicy = 'allowlist'
  }
  return writeAccount(config, channel, accountId, values)
}

// A copy of `config` whose account no longer lists `sender` among those allowed to message it.
export function removeSender(config: JsonObject, channel: string, accountId: string | null | undefined, sender: string): JsonObject {
  const held = configuredAccount(config, channel, accountId)?.allowFrom
  const allowFrom = (Array.isArray(held) ? held : []).map((v) => String(v)).filter((v) => v !== sender)
  return writeAccount(config, channel, accountId, { allowFrom })
}

// ---- a channel's plugin while the gateway's built-in plugins are off ----------------------------

// Members of `channels` that are settings for every channel, not a channel.
const CHANNEL_SETTINGS_KEYS: readonly string[] = ['defaults', 'modelByChannel']

// The channels the configuration sets up and does not switch off (`enabled: false`), in its
// order.
export function configuredChannels(config: JsonObject | null): string[] {
  const channels = config && isObject(config.channels) ? config.channels : {}
  return Object.entries(channels)
    .filter(([id, value]) => !CHANNEL_SETTINGS_KEYS.includes(id) && isObject(value) && value.enabled !== false)
    .map(([id]) => id)
}

// Whether the gateway is told to load the plugin folder `path` (among `plugins.load.paths`).
export function loadsPluginPath(config: JsonObject | null, path: string): boolean {
  const load = config && isObject(config.plugins) && isObject(config.plugins.load) ? config.plugins.load : {}
  return Array.isArray(load.paths) && load.paths.includes(path)
}

// A copy of `config` in which the gateway loads the plugin `plugin` from its folder `path`, its
// entry enabled (the entry's other members kept): how a channel whose plugin comes with the
// gateway runs while the gateway starts without its built-in plugins. A gateway that has them
// on ignores the path.
export function withChannelPlugin(config: JsonObject, plugin: string, path: string): JsonObject {
  const out = structuredClone(config)
  const plugins = objectAt(out, 'plugins')
  const load = objectAt(plugins, 'load')
  const paths = Array.isArray(load.paths) ? load.paths : []
  load.paths = paths.includes(path) ? paths : [...paths, path]
  const entries = objectAt(plugins, 'entries')
  entries[plugin] = { ...(isObject(entries[plugin]) ? entries[plugin] : {}), enabled: true }
  return out
}

// A copy of `config` in which the gateway no longer loads the plugin folder `path`, and without
// the plugin's entry when that holds nothing but what withChannelPlugin put there (`enabled:
// true`): what removing a channel's last account takes back. An entry with settings of its own
// stays, as does everything else.
export function withoutChannelPlugin(config: JsonObject, plugin: string, path: string): JsonObject {
  const out = structuredClone(config)
  const plugins = isObject(out.plugins) ? out.plugins : null
  if (!plugins) return out
  const load = isObject(plugins.load) ? plugins.load : null
  if (load && Array.isArray(load.paths)) load.paths = load.paths.filter((p) => p !== path)
  const entries = isObject(plugins.entries) ? plugins.entries : null
  const entry = entries?.[plugin]
  if (entries && isObject(entry) && Object.keys(entry).length === 1 && entry.enabled === true) delete entries[plugin]
  return out
}
