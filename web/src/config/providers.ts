// Rules of the model providers (`models.providers` of the gateway's configuration): the account
// key to sync, the model ids a provider lists, the provider in use, and the configurations that
// a sync, a switch, a delete or an edit write. Each works on a copy of the configuration.
import type { TextKey } from '@/i18n/en'
import { ACCOUNT_PROVIDER, objectAtPath, readModelSetting } from './models'
import { isObject, type JsonObject } from '@/logic/objects'

const text = (v: unknown): string => (typeof v === 'string' ? v : '')

// A model list entry's id: a text itself, or an object's `id` (else `model`).
function entryId(entry: unknown): string {
  if (typeof entry === 'string') return entry
  return isObject(entry) ? text(entry.id) || text(entry.model) : ''
}

function idsOf(list: unknown): string[] {
  return Array.isArray(list) ? list.map(entryId).filter((id) => id !== '') : []
}

export type KeyChoice = { key: string; modelIds: string[] } | { error: TextKey }

// The account key to sync: the last of `api_keys` with `status` 1, else the last one; its model
// ids are its own `models` when it lists any, else the membership's.
export function chooseAccountKey(profile: unknown): KeyChoice {
  const p = isObject(profile) ? profile : {}
  const keys = Array.isArray(p.api_keys) ? p.api_keys : []
  const active = keys.filter((k) => isObject(k) && k.status === 1)
  const chosen = active.length > 0 ? active[active.length - 1] : keys[keys.length - 1]
  const key = isObject(chosen) ? text(chosen.key) : ''
  if (key === '') return { error: 'config.syncNoKey' }
  const own = isObject(chosen) && Array.isArray(chosen.models) && chosen.models.length > 0 ? chosen.models : null
  const membership = isObject(p.membership) ? p.membership.models : undefined
  return { key, modelIds: idsOf(own ?? membership) }
}

// The ids held first, then the added ones not among them; no id twice.
export function mergeModelIds(held: readonly string[], added: readonly string[]): string[] {
  return [...new Set([...held, ...added])]
}

// The configuration's `models.providers` (an empty object when it has none).
export function providersOf(config: unknown): JsonObject {
  const models = isObject(config) ? config.models : undefined
  const providers = isObject(models) ? models.providers : undefined
  return isObject(providers) ? providers : {}
}

export function providerModelIds(entry: unknown): string[] {
  return isObject(entry) ? idsOf(entry.models) : []
}

// The id of a provider's first model object whose `input` holds "image"; '' when none.
export function providerImageModel(entry: unknown): string {
  const list = isObject(entry) && Array.isArray(entry.models) ? entry.models : []
  for (const m of list) {
    if (isObject(m) && Array.isArray(m.input) && m.input.includes('image')) {
      const id = entryId(m)
      if (id !== '') return id
    }
  }
  return ''
}

// The model ids a sync sends: the account provider's current ids, then the account's new ones.
export function syncModelIds(config: unknown, accountIds: readonly string[]): string[] {
  return mergeModelIds(providerModelIds(providersOf(config)[ACCOUNT_PROVIDER]), accountIds)
}

// Every provider gets its "<id>/*" member in `agents.defaults.models` (an existing one is kept).
// Mutates `config`.
function addWildcards(config: JsonObject): void {
  const ids = Object.keys(providersOf(config))
  if (ids.length === 0) return
  const allowed = objectAtPath(config, ['agents', 'defaults', 'models'])
  for (const id of ids) if (allowed[`${id}/*`] === undefined) allowed[`${id}/*`] = {}
}

export function withProviderWildcards(config: unknown): JsonObject {
  const out: JsonObject = isObject(config) ? structuredClone(config) : {}
  addWildcards(out)
  return out
}

// The provider a reference belongs to: the part before its first "/", or for a bare reference
// the first provider listing it; '' when none.
export function providerOfRef(config: unknown, ref: string): string {
  if (ref === '') return ''
  const slash = ref.indexOf('/')
  if (slash >= 0) return ref.slice(0, slash)
  const providers = providersOf(config)
  return Object.keys(providers).find((id) => providerModelIds(providers[id]).includes(ref)) ?? ''
}

function defaultsOf(config: unknown): JsonObject {
  const agents = isObject(config) ? config.agents : undefined
  return isObject(agents) && isObject(agents.defaults) ? agents.defaults : {}
}

// The provider of the default model; '' when there is none.
export function providerInUse(config: unknown): string {
  return providerOfRef(config, readModelSetting(defaultsOf(config).model).primary)
}

// A copy of the configuration holding `entry` as the account provider, with the wildcards.
export function withAccountProvider(config: unknown, entry: JsonObject): JsonObject {
  const out: JsonObject = isObject(config) ? structuredClone(config) : {}
  objectAtPath(out, ['models', 'providers'])[ACCOUNT_PROVIDER] = structuredClone(entry)
  addWildcards(out)
  return out
}

export type SwitchResult = { error: 'noModels' } | { config: JsonObject; noVision: boolean }

// The default becomes the provider's first model, as a bare reference (fallbacks dropped); the
// image model becomes the provider's vision model, or is removed when it has none (`noVision`).
export function switchProvider(config: unknown, id: string): SwitchResult {
  const entry = providersOf(config)[id]
  const first = providerModelIds(entry)[0]
  if (first === undefined) return { error: 'noModels' }
  const out: JsonObject = isObject(config) ? structuredClone(config) : {}
  const defaults = objectAtPath(out, ['agents', 'defaults'])
  defaults.model = `${id}/${first}`
  const image = providerImageModel(entry)
  if (image === '') delete defaults.imageModel
  else defaults.imageModel = `${id}/${image}`
  return { config: out, noVision: image === '' }
}

// Without the provider. When it held the image model, the image model moves to the first vision
// model of the provider in use, then of the others in their order, or is removed.
export function deleteProvider(config: unknown, id: string): JsonObject {
  const out: JsonObject = isObject(config) ? structuredClone(config) : {}
  const imageProvider = providerOfRef(out, readModelSetting(defaultsOf(out).imageModel).primary)
  const inUse = providerInUse(out)
  const providers = providersOf(out)
  delete providers[id]
  if (imageProvider !== id) return out
  const order = [inUse, ...Object.keys(providers).filter((p) => p !== inUse)].filter((p) => p in providers)
  const defaults = objectAtPath(out, ['agents', 'defaults'])
  for (const p of order) {
    const image = providerImageModel(providers[p])
    if (image !== '') {
      defaults.imageModel = `${p}/${image}`
      return out
    }
  }
  delete defaults.imageModel
  return out
}

export interface ProviderForm {
  baseUrl: string
  api: string
  apiKey: string
  models: string
}

// The edit form of a provider: the key field starts blank, the models one id a line.
export function providerForm(entry: unknown): ProviderForm {
  const e = isObject(entry) ? entry : {}
  return {
    baseUrl: text(e.baseUrl),
    api: text(e.api) || 'openai-completions',
    apiKey: '',
    models: providerModelIds(e).join('\n'),
  }
}

// The provider's entry becomes the form's fields. A blank key keeps the stored one (as the
// gateway reports it, possibly redacted; the gateway restores a redacted key). Each listed id
// that the entry already has keeps its model as it was; a new id becomes {id, name}.
export function editProvider(config: unknown, id: string, form: ProviderForm): JsonObject {
  const out: JsonObject = isObject(config) ? structuredClone(config) : {}
  const providers = objectAtPath(out, ['models', 'providers'])
  const old = isObject(providers[id]) ? providers[id] : {}
  const held = new Map<string, unknown>()
  for (const m of Array.isArray(old.models) ? old.models : []) {
    const mid = entryId(m)
    if (mid !== '' && !held.has(mid)) held.set(mid, m)
  }
  const lines = [...new Set(form.models.split('\n').map((l) => l.trim()).filter((l) => l !== ''))]
  const entry: JsonObject = {
    baseUrl: form.baseUrl.trim(),
    api: form.api.trim(),
    models: lines.map((mid) => (held.has(mid) ? held.get(mid) : { id: mid, name: mid })),
  }
  const key = form.apiKey.trim()
  if (key !== '') entry.apiKey = key
  else if (old.apiKey !== undefined) entry.apiKey = old.apiKey
  providers[id] = entry
  addWildcards(out)
  return out
}
