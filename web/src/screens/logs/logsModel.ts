// The Logs page: the last lines of the gateway's log, read with `logs.tail`, filtered as the
// user types, refreshed on demand or every few seconds while Auto is on. The page draws `state`
// and `shown`; everything outside it comes through `LogsPorts`.
//
// Loads are not serialised: an automatic one may start while a manual one runs, and whichever
// answers last is what the page shows.
import { computed, reactive } from 'vue'
import { gatewayMethods } from '@/bridge/gateway'
import type { LogsTailReply } from '@/bridge/gatewayMethodMap'
import type { Invoke } from '@/bridge/typed'
import { configFailureText } from '@/config/guardedWrite'
import { t } from '@/i18n'
import { filterLines, parseLogLine } from './logLines'

export const TAIL_LIMIT = 500
export const AUTO_REFRESH_MS = 4000

export interface LogsPorts {
  logsTail(limit: number): Promise<LogsTailReply>
  // Opens a file with the desktop's default program.
  openPath(path: string): Promise<unknown>
}

export function logsPorts(invoke: Invoke): LogsPorts {
  return { logsTail: gatewayMethods(invoke).logsTail, openPath: (path) => invoke('open_path', { path }) }
}

export interface LogsState {
  // A load is running.
  loading: boolean
  // The raw lines of the last load that answered.
  lines: string[]
  // The log file the gateway read them from.
  file: string | null
  // Why the last load that answered failed.
  error: string | null
  auto: boolean
  filter: string
}

// The footer: "Showing last 3 of 10 lines · refreshing every 4s." (the total only with a filter,
// the refresh only while Auto is on).
export function footerText(shown: number, total: number, filtered: boolean, auto: boolean): string {
  const parts = [t('logs.showing', { n: shown })]
  if (filtered) parts.push(t('logs.ofTotal', { total }))
  parts.push(t('logs.linesSuffix'))
  if (auto) parts.push(t('logs.refreshingEvery', { secs: AUTO_REFRESH_MS / 1000 }))
  return parts.join(' ') + t('settings.fullStop')
}

export function createLogsPage(ports: LogsPorts) {
  const state = reactive<LogsState>({ loading: false, lines: [], file: null, error: null, auto: false, filter: '' })
  let running = 0
  let timer: ReturnType<typeof setInterval> | null = null
  let disposed = false

  const parsed = computed(() => state.lines.map(parseLogLine))
  const shown = computed(() => filterLines(parsed.value, state.filter))
  const filtered = computed(() => state.filter.trim() !== '')
  const footer = computed(() => footerText(shown.value.length, parsed.value.length, filtered.value, state.auto))

  async function load(): Promise<void> {
    if (disposed) return
    running++
    state.loading = true
    state.error = null
    try {
      const reply = await ports.logsTail(TAIL_LIMIT)
      if (disposed) return
      state.lines = Array.isArray(reply?.lines) ? reply.lines.filter((line) => typeof line === 'string') : []
      state.file = typeof reply?.file === 'string' && reply.file !== '' ? reply.file : null
      state.error = null
    } catch (e) {
      // the lines of an earlier load stay, under the failure
      if (!disposed) state.error = configFailureText(e)
    } finally {
      running--
      if (!disposed) state.loading = running > 0
    }
  }

  function stopAuto(): void {
    if (timer !== null) clearInterval(timer)
    timer = null
  }

  function setAuto(on: boolean): void {
    if (disposed) return
    stopAuto()
    state.auto = on
    if (on) timer = setInterval(() => void load(), AUTO_REFRESH_MS)
  }

  // Opens the log file; the opener's failure is not the page's to show.
  async function openFile(): Promise<void> {
    if (state.file === null) return
    try {
      await ports.openPath(state.file)
    } catch {
      // nothing to do
    }
  }

  // Leaving the page: the automatic refresh stops and answers still on their way are dropped.
  function dispose(): void {
    disposed = true
    stopAuto()
  }

  return {
    state,
    shown,
    filtered,
    footer,
    load,
    toggleAuto: () => setAuto(!state.auto),
    setAuto,
    openFile,
    dispose,
  }
}

export type LogsPage = ReturnType<typeof createLogsPage>
