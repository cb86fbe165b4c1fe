// The Models page: the gateway's model catalogue, and the default model, the image model, their
// fallbacks and the default thinking level of `agents.defaults`. The page draws `state`;
// everything outside it comes through `ModelsPorts`.
//
// A change is one whole-configuration write on a fresh read (its hash the write's base). The
// gateway restarts to take it, so the page waits for the configuration's hash to move before it
// reads the defaults again. One change runs at a time; the gateway allows three writes a minute
// and a refused one is shown, never retried.
import { reactive } from 'vue'
import { gatewayMethods } from '@/bridge/gateway'
import { baseHashOf, sourceConfigOf } from '@/config/reply'
import type { ConfigGetReply, ModelChoice } from '@/bridge/gatewayMethodMap'
import type { Invoke } from '@/bridge/typed'
import { configFailureText, guardedApply } from '@/config/guardedWrite'
import { configPorts, type ConfigPorts } from '@/config/ports'
import {
  applyDefaultsChange,
  changeKey,
  modelReference,
  readDefaults,
  replyDefaults,
  visionSet,
  type DefaultsChange,
  type DefaultsView,
} from '@/config/models'
import { Newest } from '@/logic/newest'

// After a write: the first look at the hash, the pace of the next ones, and when to stop looking
// (counted from the write's answer; stopping there is no failure).
export const WRITE_SETTLE_MS = 800
export const HASH_POLL_MS = 500
export const HASH_WAIT_LIMIT_MS = 9000

export const THINKING_LEVELS = ['default', 'off', 'minimal', 'low', 'medium', 'high'] as const

export interface ModelsPorts extends Pick<ConfigPorts, 'configGet' | 'configApply' | 'sleep' | 'now'> {
  modelsList(): Promise<{ models: ModelChoice[] }>
}

export function modelsPorts(invoke: Invoke): ModelsPorts {
  return { ...configPorts(invoke), modelsList: gatewayMethods(invoke).modelsList }
}

export interface ModelsState {
  loading: boolean
  // The catalogue has been read once (or failed once).
  loaded: boolean
  models: ModelChoice[]
  loadError: string | null
  defaults: DefaultsView
  // Short ids of the account provider's models that take images.
  vision: string[]
  // The key of the change running (see `changeKey`).
  busy: string | null
  // Why the last change failed.
  error: string | null
}

const noDefaults = (): DefaultsView => readDefaults(null)

// The reference the busy key names ("def:velmora/a" → "velmora/a"); none for a key without one.
export function busyReference(key: string | null): string | null {
  if (key === null) return null
  const colon = key.indexOf(':')
  return colon < 0 ? null : key.slice(colon + 1)
}

export function createModelsPage(ports: ModelsPorts) {
  const state = reactive<ModelsState>({
    loading: false,
    loaded: false,
    models: [],
    loadError: null,
    defaults: noDefaults(),
    vision: [],
    busy: null,
    error: null,
  })
  const loads = new Newest()
  let disposed = false

  function showDefaults(reply: ConfigGetReply | null): void {
    state.defaults = reply ? readDefaults(replyDefaults(reply)) : noDefaults()
    state.vision = reply ? [...visionSet(reply)] : []
  }

  async function readDefaultsNow(): Promise<void> {
    const current = loads.observe()
    let reply: ConfigGetReply | null = null
    try {
      reply = await ports.configGet()
    } catch {
      // shown as no settings: the catalogue's load failure (or the next load) says why
    }
    if (!disposed && current()) showDefaults(reply)
  }

  // On showing the page and on Refresh.
  async function load(): Promise<void> {
    const current = loads.take()
    state.loading = true
    try {
      const listed = await ports.modelsList()
      if (!current() || disposed) return
      state.models = Array.isArray(listed?.models) ? listed.models : []
      state.loadError = null
    } catch (e) {
      if (!current() || disposed) return
      state.loadError = configFailureText(e)
    }
    try {
      await readDefaultsNow()
    } finally {
      if (current() && !disposed) {
        state.loading = false
        state.loaded = true
      }
    }
  }

  // Reads until the configuration's hash is no longer `hash`, or the time is up.
  async function waitForHashChange(hash: string): Promise<void> {
    const start = ports.now().getTime()
    await ports.sleep(WRITE_SETTLE_MS)
    for (;;) {
      if (disposed) return
      try {
        const reply = await ports.configGet()
        if (typeof reply.hash === 'string' && reply.hash !== '' && reply.hash !== hash) return
      } catch {
        // the gateway is restarting: look again
      }
      if (ports.now().getTime() - start + HASH_POLL_MS > HASH_WAIT_LIMIT_MS) return
      await ports.sleep(HASH_POLL_MS)
    }
  }

  async function change(what: DefaultsChange): Promise<void> {
    if (state.busy !== null || disposed) return
    state.busy = changeKey(what)
    state.error = null
    try {
      const base = await ports.configGet()
      const hash = baseHashOf(base)
      if (!disposed) showDefaults(base)
      const next = applyDefaultsChange(sourceConfigOf(base), what)
      await guardedApply(ports, JSON.stringify(next), base, { allowGatewayExposure: true })
      await waitForHashChange(hash)
    } catch (e) {
      if (!disposed) state.error = configFailureText(e)
    } finally {
      if (!disposed) await readDefaultsNow()
      state.busy = null
    }
  }

  // The row a model is drawn on knows it by this.
  const referenceOf = (entry: ModelChoice) => modelReference(entry)

  function dispose(): void {
    disposed = true
    loads.invalidate()
  }

  return {
    state,
    load,
    referenceOf,
    setDefault: (ref: string) => change({ kind: 'setDefault', ref }),
    setImage: (ref: string) => change({ kind: 'setImage', ref }),
    clearImage: () => change({ kind: 'clearImage' }),
    setThinking: (level: string) => change({ kind: 'thinking', level }),
    addFallback: (ref: string) => change({ kind: 'addFallback', ref }),
    removeFallback: (ref: string) => change({ kind: 'removeFallback', ref }),
    addImageFallback: (ref: string) => change({ kind: 'addImageFallback', ref }),
    removeImageFallback: (ref: string) => change({ kind: 'removeImageFallback', ref }),
    dispose,
  }
}

export type ModelsPage = ReturnType<typeof createModelsPage>
