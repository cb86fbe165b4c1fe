// Rules for the chat channels in the gateway's configuration (`channels`, and the plugins that
// carry them under `plugins.entries`).
//
// DingTalk runs as a plugin: a DingTalk channel works only while its plugin entry is enabled,
// and the plugin refuses a few keys that older set-ups wrote into the channel and its accounts.
import { isObject, type JsonObject } from './objects'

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
  const present = dingTalkChannelsOf(out)
  if (present.length === 0) return out
  const channels = out.channels as JsonObject
  for (const id of present) {
    const entries = objectAt(objectAt(out, 'plugins'), 'entries')
    entries[id] = { ...(isObject(entries[id]) ? entries[id] : {}), enabled: true }
    for (const holder of channelAndAccounts(channels[id] as JsonObject)) {
      for (const key of DINGTALK_UNSUPPORTED_KEYS) delete holder[key]
    }
  }
  return out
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
