// Loading the gateway's configuration for a settings page (the Config file page, the providers
// page): `config.get`, kept with the check of the agents' tool permissions made on it. Only the
// newest load's answer counts. A failed load keeps the configuration loaded before (if any) and
// marks the check failed.
import { computed, markRaw, reactive, type ComputedRef } from 'vue'
import type { ConfigGetReply } from '@/bridge/gatewayMethodMap'
import { checkAgentToolProfiles, toolCheckStatus, type AgentToolReport, type ToolCheckStatus } from './toolProfile'
import { Newest } from '@/logic/newest'
import { configFailureText } from './guardedWrite'
import type { ConfigPorts } from './ports'

// The reply and the report are kept as they came (not made reactive): they are replaced whole,
// never changed, and writes clone the reply's source view.
export interface ConfigLoadState {
  loading: boolean
  reply: ConfigGetReply | null
  report: AgentToolReport | null
  // The last load failed, with this text.
  loadFailed: boolean
  error: string | null
}

export interface ConfigLoader {
  readonly state: ConfigLoadState
  readonly status: ComputedRef<ToolCheckStatus>
  // True when this load's answer was taken.
  load(): Promise<boolean>
  // A configuration read elsewhere (the repair's), or none when that read failed.
  show(reply: ConfigGetReply | null, report: AgentToolReport | null): void
  dispose(): void
}

export function createConfigLoader(ports: Pick<ConfigPorts, 'configGet' | 'now'>): ConfigLoader {
  const state = reactive<ConfigLoadState>({ loading: false, reply: null, report: null, loadFailed: false, error: null })
  const loads = new Newest()

  async function load(): Promise<boolean> {
    const current = loads.take()
    state.loading = true
    try {
      const reply = await ports.configGet()
      if (!current()) return false
      state.reply = markRaw(reply)
      state.report = markRaw(checkAgentToolProfiles(reply, ports.now()))
      state.loadFailed = false
      state.error = null
      return true
    } catch (e) {
      if (!current()) return false
      state.loadFailed = true
      state.error = configFailureText(e)
      return true
    } finally {
      if (current()) state.loading = false
    }
  }

  function show(reply: ConfigGetReply | null, report: AgentToolReport | null): void {
    loads.invalidate()
    state.loading = false
    if (reply && report) {
      state.reply = markRaw(reply)
      state.report = markRaw(report)
      state.loadFailed = false
      state.error = null
    } else {
      state.loadFailed = true
    }
  }

  return {
    state,
    status: computed(() => toolCheckStatus(state.loading, state.loadFailed, state.report)),
    load,
    show,
    dispose: () => loads.invalidate(),
  }
}
