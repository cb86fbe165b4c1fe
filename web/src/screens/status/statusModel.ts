// The Status page's gateway view: the probe of the gateway this program is set to and, when it
// is connected, the gateway's runtime summary and the default model. Once shown it follows the
// program's own reads of its connection and checks again when they say it shows a stale answer
// (a gateway that was restarting when the page was opened). The page draws `state`; everything
// outside it comes through `StatusPorts`.
import { reactive } from 'vue'
import type { StatusReply } from '@/bridge/gatewayMethodMap'
import type { GatewayProbe } from '@/bridge/records'
import { failureText } from '@/i18n'
import { Newest } from '@/logic/newest'
import { isObject } from '@/logic/objects'
import type { StatusPorts } from './ports'
import { checkAgainAfterRead, chooseDefaultModel } from './statusRules'

export interface StatusState {
  loading: boolean
  // A check has ended once (with an answer or a failure).
  checked: boolean
  // The last probe's answer; null before the first and after a failed one.
  probe: GatewayProbe | null
  // The gateway's runtime summary; null when not connected or when the gateway gave none.
  summary: StatusReply | null
  // '' for none.
  defaultModel: string
  // Why the last check failed.
  error: string | null
}

export function createStatusView(ports: StatusPorts) {
  const state = reactive<StatusState>({
    loading: false,
    checked: false,
    probe: null,
    summary: null,
    defaultModel: '',
    error: null,
  })
  const checks = new Newest()
  // While shown: the program's last read of its connection (null before the first) and the end of
  // listening to them.
  let lastRead: boolean | null = null
  let stopFollowing: (() => void) | null = null

  // On showing the page, on its refresh button and when the program's reads call for it; a later
  // check's answer replaces an earlier one's.
  async function refresh(): Promise<void> {
    const current = checks.take()
    state.loading = true
    state.error = null
    try {
      const probe = await ports.probe()
      let summary: StatusReply | null = null
      let defaultModel = ''
      if (probe?.state === 'connected') {
        const [status, config] = await Promise.allSettled([ports.status(), ports.configGet()])
        summary = status.status === 'fulfilled' && isObject(status.value) ? status.value : null
        defaultModel = chooseDefaultModel(config.status === 'fulfilled' ? config.value : null, summary)
      }
      if (!current()) return
      state.probe = probe
      state.summary = summary
      state.defaultModel = defaultModel
    } catch (e) {
      if (!current()) return
      state.error = failureText(e)
      state.probe = null
      state.summary = null
      state.defaultModel = ''
    } finally {
      if (current()) {
        state.loading = false
        state.checked = true
      }
    }
  }

  function onRead(connected: boolean): void {
    const previous = lastRead
    lastRead = connected
    const shown = { connected: state.probe?.state === 'connected', checking: state.loading }
    if (checkAgainAfterRead(previous, connected, shown)) void refresh()
  }

  // On showing the page: checks now, and again when the program's reads say so.
  function show(): void {
    stopFollowing ??= ports.onGatewayRead(onRead)
    void refresh()
  }

  function dispose(): void {
    stopFollowing?.()
    stopFollowing = null
    lastRead = null
    checks.invalidate()
  }

  return { state, refresh, show, dispose }
}

export type StatusView = ReturnType<typeof createStatusView>
