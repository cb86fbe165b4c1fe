// Rules of the model menu, apart from its component: model references, the model in force of a
// conversation (or of the next one), what the catalogue says a model can do, the menu's rows,
// and which failures of `sessions.describe` only mean that the session does not exist yet.
import { EFFORT_ORDER, type ReasoningEffort } from '@/logic/effort'
import { isObject, type JsonObject } from '@/logic/objects'

export interface Capability {
  reasoning: boolean
  efforts: ReasoningEffort[]
}

export interface ModelRow {
  ref: string
  label: string
}

type Obj = JsonObject


const text = (v: unknown): string => (typeof v === 'string' ? v : '')

// "provider/model", or the model alone when it already holds "/" or there is no provider.
export function modelRef(provider: unknown, model: string): string {
  const p = text(provider)
  return model.includes('/') || p === '' ? model : `${p}/${model}`
}

// What the button shows of a reference: its last "/" segment.
export function lastSegment(ref: string): string {
  return ref.slice(ref.lastIndexOf('/') + 1)
}

// The model a session reports: its overrides first, else the model it runs with; none without
// either.
export function sessionModel(session: unknown): string | null {
  if (!isObject(session)) return null
  const override = text(session.modelOverride)
  if (override !== '') return modelRef(session.providerOverride, override)
  const model = text(session.model)
  if (model !== '') return modelRef(session.modelProvider, model)
  return null
}

// The default model of the configuration's agent defaults: a text, or an object's `primary`.
export function defaultModel(defaults: unknown): string | null {
  if (!isObject(defaults)) return null
  const model = defaults.model
  if (typeof model === 'string' && model !== '') return model
  if (isObject(model) && typeof model.primary === 'string' && model.primary !== '') return model.primary
  return null
}

// The first found of: the session's model, the model picked for the next conversation, the
// default model.
export function modelInForce(session: unknown, pending: string | null | undefined, defaults: unknown): string | null {
  return sessionModel(session) ?? (pending || null) ?? defaultModel(defaults)
}

// The menu's rows from the `models` of `models.list`, each named by the first of its
// `displayName`, `name`, `model`, `id`. A row without an id has no reference (and cannot be
// chosen).
export function modelRows(models: unknown): ModelRow[] {
  if (!Array.isArray(models)) return []
  return models.filter(isObject).map((m) => {
    const id = text(m.id) || text(m.model)
    const label = text(m.displayName) || text(m.name) || text(m.model) || text(m.id) || '(unknown)'
    return { ref: id === '' ? '' : modelRef(m.provider, id), label }
  })
}

// The catalogue entry of a reference's model id (the part after the first "/") under the
// configuration's providers: the reference's own provider first, then any provider.
function catalogueEntry(ref: string, providers: unknown): Obj | null {
  if (!isObject(providers)) return null
  const slash = ref.indexOf('/')
  const id = slash < 0 ? ref : ref.slice(slash + 1)
  const own = slash < 0 ? '' : ref.slice(0, slash)
  const find = (provider: unknown): Obj | null => {
    const models = isObject(provider) ? provider.models : null
    if (!Array.isArray(models)) return null
    return (models.find((m) => isObject(m) && m.id === id) as Obj | undefined) ?? null
  }
  return find(providers[own]) ?? Object.values(providers).reduce<Obj | null>((found, p) => found ?? find(p), null)
}

// What the model in force can do: reasoning unless its catalogue entry says `reasoning` false;
// the efforts its entry lists (in the order minimal, low, medium, high), or all four when it
// lists none.
export function capabilityOf(ref: string | null, providers: unknown): Capability {
  const entry = ref ? catalogueEntry(ref, providers) : null
  const reasoning = entry?.reasoning !== false
  const compat = entry && isObject(entry.compat) ? entry.compat : null
  const listed = compat?.supportedReasoningEfforts
  const efforts = Array.isArray(listed) ? EFFORT_ORDER.filter((e) => listed.includes(e)) : [...EFFORT_ORDER]
  return { reasoning, efforts }
}

const SESSION_MISSING = new Set(['NOT_FOUND', 'SESSION_NOT_FOUND'])
// The text a gateway failure reaches the page with: "backend error (<status>): {…}".
const BACKEND_ERROR = /^backend error \(\d+\):\s*(\{[\s\S]*\})\s*$/

function parseObject(s: string): Obj | null {
  try {
    const v: unknown = JSON.parse(s)
    return isObject(v) ? v : null
  } catch {
    return null
  }
}

// The error object of a failure: itself when it is one, else the JSON in its text.
function errorObject(failure: unknown): Obj | null {
  if (isObject(failure) && !(failure instanceof Error)) return failure
  const message = failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : ''
  const trimmed = message.trim()
  const found = BACKEND_ERROR.exec(trimmed)
  if (found) return parseObject(found[1])
  return trimmed.startsWith('{') ? parseObject(trimmed) : null
}

// The gateway error codes of a failure: the error's own and those of its `data`, `cause` and
// `error` members.
export function errorCodes(failure: unknown): string[] {
  const error = errorObject(failure)
  if (!error) return []
  const codes: string[] = []
  for (const part of [error, error.data, error.cause, error.error]) {
    if (isObject(part) && typeof part.code === 'string') codes.push(part.code)
  }
  return codes
}

// A `sessions.describe` failure that only says there is no such session yet.
export function isSessionMissing(failure: unknown): boolean {
  const codes = errorCodes(failure)
  return codes.length > 0 && codes.every((c) => SESSION_MISSING.has(c))
}
