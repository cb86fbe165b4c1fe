// The Channels page's rules: the channels and accounts to list from `channels.status`, the
// access mode an account is in, which senders are groups (and when a list is split into users
// and groups), the authorized senders, and the add form (its channel types, their credential
// fields, and what a filled-in form writes).
import type { PairingRequest } from '@/bridge/records'
import { t, type TextKey } from '@/i18n'
import { accountKey, configuredAccount, type AccessMode } from '@/config/channelConfig'
import { isObject, type JsonObject } from '@/logic/objects'

// ---- the list ----------------------------------------------------------------------------------

export interface AccountRow {
  id: string
  // The account's name, else its id.
  name: string
  connected: boolean
  enabled: boolean
  unconfigured: boolean
  // Linked or connected: there is a session to log out of.
  canLogOut: boolean
  lastError: string
  mode: AccessMode
  // The senders allowed to message the account, as the gateway reports them.
  allowFrom: string[]
}

export interface ChannelRow {
  id: string
  label: string
  accounts: AccountRow[]
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '')

// "open" when the account's direct-message policy says so, "pairing" otherwise.
export function accessModeOf(dmPolicy: unknown): AccessMode {
  return text(dmPolicy).trim() === 'open' ? 'open' : 'pairing'
}

// The access settings as configured: the account's own, else (a named account) its channel's.
// The status does not report them for every channel (Telegram's accounts carry neither), so
// the configuration, when it could be read, is what the page shows.
function configuredAccess(config: JsonObject | null, channel: string, accountId: string): JsonObject {
  if (!config) return {}
  const own = configuredAccount(config, channel, accountId) ?? {}
  const shared = configuredAccount(config, channel, null) ?? {}
  const pick = (key: string) => (own[key] !== undefined ? own[key] : shared[key])
  const out: JsonObject = {}
  for (const key of ['dmPolicy', 'allowFrom']) if (pick(key) !== undefined) out[key] = pick(key)
  return out
}

function accountRow(channel: string, reported: JsonObject, config: JsonObject | null): AccountRow {
  const id = text(reported.accountId)
  const entry = { ...reported, ...configuredAccess(config, channel, id) }
  const allowFrom = Array.isArray(entry.allowFrom) ? entry.allowFrom.filter((v) => typeof v === 'string' || typeof v === 'number') : []
  return {
    id,
    name: text(entry.name).trim() || id,
    connected: entry.connected === true,
    enabled: entry.enabled === true,
    unconfigured: entry.configured === false,
    canLogOut: entry.linked === true || entry.connected === true,
    lastError: text(entry.lastError).trim(),
    mode: accessModeOf(entry.dmPolicy),
    allowFrom: allowFrom.map((v) => String(v)),
  }
}

// The channels of `channelOrder` (no other: a channel the status has accounts for but does not
// order is not listed), each with its label and accounts; the accounts' access settings from
// `config` (the configuration's source view) where it has them.
export function channelRows(status: unknown, config: JsonObject | null = null): ChannelRow[] {
  const s = isObject(status) ? status : {}
  const order = Array.isArray(s.channelOrder) ? s.channelOrder.filter((c): c is string => typeof c === 'string') : []
  const labels = isObject(s.channelLabels) ? s.channelLabels : {}
  const accounts = isObject(s.channelAccounts) ? s.channelAccounts : {}
  return [...new Set(order)].map((id) => {
    const list = accounts[id]
    return {
      id,
      label: text(labels[id]).trim() || id,
      accounts: (Array.isArray(list) ? list : []).filter(isObject).map((entry) => accountRow(id, entry, config)),
    }
  })
}

// ---- users and groups --------------------------------------------------------------------------

// A group chat rather than a person: its id names a chat room, or the request says so.
export function isGroupSender(id: string, meta?: unknown): boolean {
  return id.includes('@chatroom') || id.startsWith('chatroom') || (isObject(meta) && meta.kind === 'group')
}

export const isGroupRequest = (request: PairingRequest): boolean => isGroupSender(text(request.id), request.meta)

export interface Section<T> {
  // None when the list is not split.
  heading: 'users' | 'groups' | null
  items: T[]
}

// One unheaded section, or, when any item is a group, "Users" (when there are any) then
// "Groups".
export function sections<T>(items: readonly T[], isGroup: (item: T) => boolean): Section<T>[] {
  const groups = items.filter(isGroup)
  if (groups.length === 0) return [{ heading: null, items: [...items] }]
  const users = items.filter((item) => !isGroup(item))
  return [
    ...(users.length > 0 ? [{ heading: 'users' as const, items: users }] : []),
    { heading: 'groups', items: groups },
  ]
}

export interface SenderCard {
  channel: string
  label: string
  accountId: string
  senders: string[]
}

// The accounts that have authorized senders, with them; "*" (anyone) is no sender.
export function authorizedCards(rows: readonly ChannelRow[]): SenderCard[] {
  return rows.flatMap((row) =>
    row.accounts
      .map((account) => ({
        channel: row.id,
        label: row.label,
        accountId: account.id,
        senders: account.allowFrom.filter((sender) => sender.trim() !== '*'),
      }))
      .filter((card) => card.senders.length > 0),
  )
}

// ---- adding a channel --------------------------------------------------------------------------

export interface FormField {
  // The configuration key the value is written under.
  key: string
  label: TextKey
  secret: boolean
  required: boolean
}

export interface ChannelForm {
  type: string
  label: string
  fields: readonly FormField[]
}

const field = (key: string, label: TextKey, flags: { secret?: boolean; required?: boolean } = {}): FormField => ({
  key,
  label,
  secret: flags.secret ?? false,
  required: flags.required ?? false,
})

// The channel types that have a credentials form, in the order offered.
export const CHANNEL_FORMS: readonly ChannelForm[] = [
  {
    type: 'feishu',
    label: '飞书 / Feishu',
    fields: [
      field('appId', 'channels.fieldAppId', { required: true }),
      field('appSecret', 'channels.fieldAppSecret', { secret: true, required: true }),
      field('encryptKey', 'channels.fieldEncryptKey', { secret: true }),
      field('verificationToken', 'channels.fieldVerificationToken', { secret: true }),
    ],
  },
  {
    type: 'dingtalk-connector',
    label: '钉钉 / DingTalk',
    fields: [
      field('clientId', 'channels.fieldClientId', { required: true }),
      field('clientSecret', 'channels.fieldClientSecret', { secret: true, required: true }),
    ],
  },
  { type: 'telegram', label: 'Telegram', fields: [field('botToken', 'channels.fieldBotToken', { secret: true, required: true })] },
  { type: 'discord', label: 'Discord', fields: [field('token', 'channels.fieldBotToken', { secret: true, required: true })] },
]

// Every channel type offered: those with a form, then those written as a JSON object.
export const CHANNEL_TYPES: readonly string[] = [
  ...CHANNEL_FORMS.map((form) => form.type),
  'mattermost',
  'matrix',
  'signal',
  'line',
  'msteams',
  'googlechat',
  'irc',
  'zalo',
  'nostr',
]

export function formOf(type: string): ChannelForm | null {
  return CHANNEL_FORMS.find((form) => form.type === type.trim()) ?? null
}

export function channelTypeLabel(type: string): string {
  return formOf(type)?.label ?? type
}

export type AddInput = { channel: string; accountId: string; values: JsonObject } | { error: string }

// What the add form writes: the channel type, the account ("default" when blank) and the
// values (the form's trimmed non-empty fields, or the JSON object as written) with `enabled`
// true; or the text of why it writes nothing.
export function addChannelInput(type: string, account: string, fields: Readonly<Record<string, string>>, json: string): AddInput {
  const channel = type.trim()
  const accountId = accountKey(account)
  const form = formOf(channel)
  let values: JsonObject
  if (form) {
    values = {}
    for (const f of form.fields) {
      const value = (fields[f.key] ?? '').trim()
      if (value !== '') values[f.key] = value
      else if (f.required) return { error: t('channels.addNeedField', { field: t(f.label) }) }
    }
  } else {
    let parsed: unknown
    try {
      parsed = JSON.parse(json.trim() === '' ? '{}' : json)
    } catch {
      parsed = null
    }
    if (!isObject(parsed)) return { error: t('channels.addBadJson') }
    values = parsed
  }
  return { channel, accountId, values: { ...values, enabled: true } }
}
