// Rules of the default models: a catalogue entry's reference and names, the model settings of
// `agents.defaults` (a text, or an object with `primary` and `fallbacks`) read and written, the
// changes the Models page makes to them, and which of the account provider's models take images.
import { isObject, type JsonObject } from '@/logic/objects'

export const ACCOUNT_PROVIDER = 'velmora'

const text = (v: unknown): string => (typeof v === 'string' ? v : '')

// An entry of `models.list`: its provider, "/" and its model (`model`, else `id`); without a
// provider the model alone.
export function modelReference(entry: unknown): string {
  if (!isObject(entry)) return ''
  const model = text(entry.model) || text(entry.id)
  const provider = text(entry.provider)
  return provider === '' ? model : `${provider}/${model}`
}

export function modelDisplayName(entry: unknown): string {
  if (!isObject(entry)) return '(unknown)'
  return text(entry.displayName) || text(entry.name) || text(entry.model) || text(entry.id) || '(unknown)'
}

// The part of a reference after its last "/".
export function shortName(ref: string): string {
  return ref.slice(ref.lastIndexOf('/') + 1)
}

export interface ModelSetting {
  primary: string
  fallbacks: string[]
}

// A model setting as stored: a text is the primary alone; an object gives its `primary` and the
// texts of its `fallbacks`.
export function readModelSetting(value: unknown): ModelSetting {
  if (typeof value === 'string') return { primary: value, fallbacks: [] }
  if (!isObject(value)) return { primary: '', fallbacks: [] }
  const fallbacks = Array.isArray(value.fallbacks)
    ? value.fallbacks.filter((f): f is string => typeof f === 'string' && f !== '')
    : []
  return { primary: text(value.primary), fallbacks }
}

export type StoredModelSetting = string | { primary: string; fallbacks: string[] } | { fallbacks: string[] }

// How a setting is stored: the bare reference without fallbacks, the object with them, the
// fallbacks alone without a primary; nothing (the member removed) with neither.
export function storedModelSetting(setting: ModelSetting): StoredModelSetting | undefined {
  const { primary, fallbacks } = setting
  if (fallbacks.length === 0) return primary === '' ? undefined : primary
  return primary === '' ? { fallbacks: [...fallbacks] } : { primary, fallbacks: [...fallbacks] }
}

function writeSetting(defaults: JsonObject, key: 'model' | 'imageModel', setting: ModelSetting): void {
  const stored = storedModelSetting(setting)
  if (stored === undefined) delete defaults[key]
  else defaults[key] = stored
}

export type DefaultsChange =
  | { kind: 'setDefault'; ref: string }
  | { kind: 'setImage'; ref: string }
  | { kind: 'clearImage' }
  | { kind: 'thinking'; level: string }
  | { kind: 'addFallback'; ref: string }
  | { kind: 'removeFallback'; ref: string }
  | { kind: 'addImageFallback'; ref: string }
  | { kind: 'removeImageFallback'; ref: string }

// The busy key of a change (the row whose reference ends it shows the spinner).
export function changeKey(change: DefaultsChange): string {
  switch (change.kind) {
    case 'setDefault':
      return `def:${change.ref}`
    case 'setImage':
      return `img:${change.ref}`
    case 'clearImage':
      return 'img-clear'
    case 'thinking':
      return `eff:${change.level}`
    case 'addFallback':
      return `fb+:${change.ref}`
    case 'removeFallback':
      return `fb-:${change.ref}`
    case 'addImageFallback':
      return `ifb+:${change.ref}`
    case 'removeImageFallback':
      return `ifb-:${change.ref}`
  }
}

const withFallback = (list: string[], ref: string) => (list.includes(ref) ? list : [...list, ref])
const withoutFallback = (list: string[], ref: string) => list.filter((f) => f !== ref)

// A copy of `defaults` (the configuration's `agents.defaults`) with the change made.
export function changeDefaults(defaults: unknown, change: DefaultsChange): JsonObject {
  const out: JsonObject = isObject(defaults) ? structuredClone(defaults) : {}
  const model = readModelSetting(out.model)
  const image = readModelSetting(out.imageModel)
  switch (change.kind) {
    case 'setDefault':
      writeSetting(out, 'model', { primary: change.ref, fallbacks: model.fallbacks })
      break
    case 'setImage':
      writeSetting(out, 'imageModel', { primary: change.ref, fallbacks: image.fallbacks })
      break
    case 'clearImage':
      delete out.imageModel
      break
    case 'thinking':
      if (change.level === 'default') delete out.thinkingDefault
      else out.thinkingDefault = change.level
      break
    case 'addFallback':
      writeSetting(out, 'model', { ...model, fallbacks: withFallback(model.fallbacks, change.ref) })
      break
    case 'removeFallback':
      writeSetting(out, 'model', { ...model, fallbacks: withoutFallback(model.fallbacks, change.ref) })
      break
    case 'addImageFallback':
      writeSetting(out, 'imageModel', { ...image, fallbacks: withFallback(image.fallbacks, change.ref) })
      break
    case 'removeImageFallback':
      writeSetting(out, 'imageModel', { ...image, fallbacks: withoutFallback(image.fallbacks, change.ref) })
      break
  }
  return out
}

// The object at `path` under `root`, made an empty object when missing; a member on the way
// that exists but is no object fails with its dotted path.
export function objectAtPath(root: JsonObject, path: readonly string[]): JsonObject {
  let at = root
  path.forEach((key, i) => {
    const next = at[key]
    if (next === undefined) at[key] = {}
    else if (!isObject(next)) throw new Error(`${path.slice(0, i + 1).join('.')} must be an object`)
    at = at[key] as JsonObject
  })
  return at
}

// A copy of a whole configuration (the source view) with the change made to its
// `agents.defaults`.
export function applyDefaultsChange(config: unknown, change: DefaultsChange): JsonObject {
  const out: JsonObject = isObject(config) ? structuredClone(config) : {}
  const defaults = objectAtPath(out, ['agents', 'defaults'])
  ;(out.agents as JsonObject).defaults = changeDefaults(defaults, change)
  return out
}

// The `agents.defaults` of a `config.get` reply: from its `config`, else from the reply itself.
export function replyDefaults(reply: unknown): JsonObject | null {
  if (!isObject(reply)) return null
  for (const root of [reply.config, reply]) {
    const agents = isObject(root) ? root.agents : undefined
    if (isObject(agents) && isObject(agents.defaults)) return agents.defaults
  }
  return null
}

export interface DefaultsView {
  model: ModelSetting
  image: ModelSetting
  thinking: string
}

export function readDefaults(defaults: unknown): DefaultsView {
  const d = isObject(defaults) ? defaults : {}
  return {
    model: readModelSetting(d.model),
    image: readModelSetting(d.imageModel),
    thinking: text(d.thinkingDefault) || 'default',
  }
}

// The short ids of the account provider's models whose `input` holds "image", read from the
// first of the reply's `config`, `parsed` and `sourceConfig` whose provider has a non-empty
// model list.
export function visionSet(reply: unknown): Set<string> {
  const found = new Set<string>()
  if (!isObject(reply)) return found
  for (const root of [reply.config, reply.parsed, reply.sourceConfig]) {
    const models = isObject(root) && isObject(root.models) ? root.models : undefined
    const providers = models && isObject(models.providers) ? models.providers : undefined
    const provider = providers ? providers[ACCOUNT_PROVIDER] : undefined
    const list = isObject(provider) ? provider.models : undefined
    if (!Array.isArray(list) || list.length === 0) continue
    for (const m of list) {
      if (!isObject(m) || !Array.isArray(m.input) || !m.input.includes('image')) continue
      const id = text(m.id) || text(m.model)
      if (id !== '') found.add(shortName(id))
    }
    break
  }
  return found
}
