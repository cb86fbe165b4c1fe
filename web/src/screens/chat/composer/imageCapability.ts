// Whether the default setup can look at attached images, read from the gateway's `config.get`:
// the image-capable models of the account's provider ("velmora") against the default agent's
// image model and model.
import { isObject, type JsonObject } from '@/logic/objects'

export const ACCOUNT_PROVIDER = 'velmora'

export interface ImageCapability {
  // The default agent's image model or model takes images.
  canHandle: boolean
  // The provider has some model that takes images (one could be set up).
  providerHasImageModel: boolean
}

type Obj = JsonObject


function at(root: unknown, path: readonly string[]): unknown {
  let v = root
  for (const key of path) {
    if (!isObject(v)) return undefined
    v = v[key]
  }
  return v
}

// The first of the reply's configurations (with defaults, as parsed, as written, the reply
// itself) that has something at `path`.
function lookup(reply: Obj, path: readonly string[]): unknown {
  for (const root of [reply.config, reply.parsed, reply.sourceConfig, reply]) {
    const v = at(root, path)
    if (v !== undefined) return v
  }
  return undefined
}

function shortId(ref: string): string {
  return ref.slice(ref.lastIndexOf('/') + 1)
}

// A model setting: a text, or an object with its `primary`.
function modelRef(v: unknown): string {
  if (typeof v === 'string') return v
  const primary = isObject(v) ? v.primary : undefined
  return typeof primary === 'string' ? primary : ''
}

export function imageCapability(reply: unknown): ImageCapability {
  if (!isObject(reply)) return { canHandle: false, providerHasImageModel: false }
  const models = lookup(reply, ['models', 'providers', ACCOUNT_PROVIDER, 'models'])
  const capable = new Set<string>()
  if (Array.isArray(models)) {
    for (const m of models) {
      if (!isObject(m) || typeof m.id !== 'string') continue
      if (Array.isArray(m.input) && m.input.includes('image')) capable.add(shortId(m.id))
    }
  }
  const defaults = lookup(reply, ['agents', 'defaults'])
  const chosen = [modelRef(at(defaults, ['imageModel'])), modelRef(at(defaults, ['model']))]
    .filter((ref) => ref !== '')
    .map(shortId)
  return { canHandle: chosen.some((id) => capable.has(id)), providerHasImageModel: capable.size > 0 }
}
