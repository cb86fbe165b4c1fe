// The Plugins page: the plugins of the local gateway's runtime (`list_gateway_plugins`), each
// switched on or off, and new ones installed from an npm package name or a path. The page draws
// `state`; everything outside it comes through `PluginsPorts`.
//
// The gateway reads its plugins when it starts, so after a switch or an install that went
// through the page says so and offers the gateway's restart. One install, switch or restart
// runs at a time; a failed one is shown above the cards. Bad input loses nothing: a failed
// install keeps the package in its field.
import { computed, reactive } from 'vue'
import type { PluginRecord } from '@/bridge/records'
import type { Invoke } from '@/bridge/typed'
import { refusalMessage } from '@/logic/gwerr'
import { Newest } from '@/logic/newest'
import { restartGateway } from '@/stores/gateway'

export interface PluginsPorts {
  // `fresh`: the user asked, so the list is read anew rather than served from the last reading.
  list(fresh: boolean): Promise<PluginRecord[]>
  setEnabled(id: string, enabled: boolean): Promise<unknown>
  install(target: string): Promise<unknown>
  restartGateway(): Promise<unknown>
}

export function pluginsPorts(invoke: Invoke): PluginsPorts {
  return {
    list: (fresh) => invoke('list_gateway_plugins', fresh ? { fresh } : {}),
    setEnabled: (id, enabled) => invoke('set_gateway_plugin_enabled', { id, enabled }),
    install: (target) => invoke('install_gateway_plugin', { spec: target }),
    restartGateway: () => restartGateway(invoke),
  }
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '')

// On when `enabled` says so; a record without that flag is on when its status is "enabled" or
// "loaded", in any case.
export function pluginOn(plugin: Pick<PluginRecord, 'enabled' | 'status'>): boolean {
  if (typeof plugin.enabled === 'boolean') return plugin.enabled
  const status = text(plugin.status).toLowerCase()
  return status === 'enabled' || status === 'loaded'
}

// A blank query finds every plugin; else the query, trimmed, is looked for in the id, name,
// source, origin and version, ignoring case.
export function pluginMatches(plugin: PluginRecord, query: string): boolean {
  const q = query.trim().toLowerCase()
  if (q === '') return true
  return [plugin.id, plugin.name, plugin.source, plugin.origin, plugin.version].map(text).join(' ').toLowerCase().includes(q)
}

// The line under a plugin's name: its id, origin and version, those it has.
export function pluginDetails(plugin: PluginRecord): string {
  return [plugin.id, plugin.origin, plugin.version].map(text).filter((v) => v !== '').join(' · ')
}

export type PluginAction = { kind: 'install' } | { kind: 'switch'; id: string } | { kind: 'restart' }

export interface PluginsState {
  loading: boolean
  // The list has been read once (or failed once).
  loaded: boolean
  plugins: PluginRecord[]
  loadError: string | null
  query: string
  // The install field: an npm package name or a path.
  draft: string
  running: PluginAction | null
  // Why the last install, switch or restart failed.
  error: string | null
  // A change went through that the gateway takes only when it restarts.
  restartNeeded: boolean
}

export function createPluginsPage(ports: PluginsPorts) {
  const state = reactive<PluginsState>({
    loading: false,
    loaded: false,
    plugins: [],
    loadError: null,
    query: '',
    draft: '',
    running: null,
    error: null,
    restartNeeded: false,
  })
  const loads = new Newest()
  let disposed = false

  const visible = computed(() => state.plugins.filter((p) => pluginMatches(p, state.query)))
  const canInstall = computed(() => state.running === null && state.draft.trim() !== '')

  async function load(fresh = false): Promise<void> {
    const current = loads.take()
    state.loading = true
    try {
      const listed = await ports.list(fresh)
      if (!current() || disposed) return
      state.plugins = Array.isArray(listed) ? listed.filter((p) => typeof p?.id === 'string' && p.id !== '') : []
      state.loadError = null
    } catch (e) {
      if (!current() || disposed) return
      state.plugins = []
      state.loadError = refusalMessage(e)
    } finally {
      if (current() && !disposed) {
        state.loading = false
        state.loaded = true
      }
    }
  }

  // Runs one action: none while another runs. The list is read again after one that went
  // through.
  async function act(action: PluginAction, run: () => Promise<void>): Promise<void> {
    if (state.running !== null || disposed) return
    state.running = action
    state.error = null
    try {
      await run()
      if (!disposed) await load()
    } catch (e) {
      if (!disposed) state.error = refusalMessage(e)
    } finally {
      state.running = null
    }
  }

  function install(): Promise<void> {
    const target = state.draft.trim()
    if (target === '') return Promise.resolve()
    return act({ kind: 'install' }, async () => {
      await ports.install(target)
      if (disposed) return
      state.draft = ''
      state.restartNeeded = true
    })
  }

  function toggle(id: string): Promise<void> {
    const plugin = state.plugins.find((p) => p.id === id)
    if (!plugin) return Promise.resolve()
    const enabled = !pluginOn(plugin)
    return act({ kind: 'switch', id }, async () => {
      await ports.setEnabled(id, enabled)
      if (!disposed) state.restartNeeded = true
    })
  }

  function restart(): Promise<void> {
    return act({ kind: 'restart' }, async () => {
      await ports.restartGateway()
      if (!disposed) state.restartNeeded = false
    })
  }

  function dispose(): void {
    disposed = true
    loads.invalidate()
  }

  // The user's Refresh: the list read anew.
  function refresh(): Promise<void> {
    return load(true)
  }

  return { state, visible, canInstall, load, refresh, install, toggle, restart, dispose }
}

export type PluginsPage = ReturnType<typeof createPluginsPage>
