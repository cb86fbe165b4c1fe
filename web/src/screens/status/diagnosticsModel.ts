// The Diagnostics card: four checks run one after another (signed in, the gateway, its
// configuration, the account) and the plain-text support report they write, redacted whole (the
// gateway's address, the failures and the end of its log). Each check's failure is that check's
// finding; the later ones still run.
import { reactive } from 'vue'
import type { TextKey } from '@/i18n'
import { failureMessage } from '@/logic/gwerr'
import { useCopy } from '@/ui/copyButton'
import type { DiagnosticsPorts } from './ports'
import {
  accountFailureLine,
  accountLine,
  configFailureLine,
  configIssueCount,
  configLines,
  gatewayFailureLine,
  gatewayLine,
  logExcerpt,
  planLevel,
  reportHeader,
  reportText,
  signedInLine,
  type BuildInfo,
} from './report'

// How long "Copied" stays on the button.
export const REPORT_COPIED_MS = 2000

export type CheckId = 'signedIn' | 'gateway' | 'config' | 'account'

export const CHECK_LABELS: Record<CheckId, TextKey> = {
  signedIn: 'diag.signedIn',
  gateway: 'diag.gateway',
  config: 'diag.config',
  account: 'diag.account',
}

export interface Check {
  id: CheckId
  ok: boolean
  detail: string
}

export interface DiagnosticsState {
  running: boolean
  checks: Check[]
  // null until the checks have run once.
  report: string | null
}

// `build` gives the About card's values at the time of a run.
export function createDiagnostics(ports: DiagnosticsPorts, build: () => BuildInfo) {
  const state = reactive<DiagnosticsState>({ running: false, checks: [], report: null })
  const copying = useCopy(() => ports.copyText, { ms: REPORT_COPIED_MS, area: '[diagnostics]' })
  let disposed = false

  async function run(): Promise<void> {
    if (state.running) return
    state.running = true
    copying.copied.value = false
    const checks: Check[] = []
    const lines = reportHeader(build())
    const found = (id: CheckId, ok: boolean, detail: string) => checks.push({ id, ok, detail })

    const user = ports.signedInUser()
    found('signedIn', user !== null, user?.displayName ?? '')
    lines.push(signedInLine(user !== null))

    try {
      const probe = await ports.probe()
      const probeState = typeof probe?.state === 'string' ? probe.state : ''
      const url = probe?.url || (await ports.gatewayUrl().catch(() => ''))
      found('gateway', probeState === 'connected', probeState)
      lines.push(gatewayLine(probeState, typeof url === 'string' ? url : ''))
    } catch (e) {
      const failure = failureMessage(e)
      found('gateway', false, failure)
      lines.push(gatewayFailureLine(failure))
    }

    try {
      const reply = await ports.configGet()
      const issues = configIssueCount(reply)
      found('config', issues === 0, String(issues))
      lines.push(...configLines(reply))
    } catch (e) {
      const failure = failureMessage(e)
      found('config', false, failure)
      lines.push(configFailureLine(failure))
    }

    try {
      const level = planLevel(await ports.accountProfile())
      found('account', true, level)
      lines.push(accountLine(level))
    } catch (e) {
      const failure = failureMessage(e)
      found('account', false, failure)
      lines.push(accountFailureLine(failure))
    }

    try {
      lines.push(...logExcerpt(await ports.gatewayLogs()))
    } catch {
      // the report goes without the log
    }

    if (disposed) return
    state.checks = checks
    state.report = reportText(lines)
    state.running = false
  }

  async function copyReport(): Promise<void> {
    if (state.report) await copying.copy(state.report)
  }

  return {
    state,
    copied: copying.copied,
    run,
    copyReport,
    dispose: () => {
      disposed = true
      copying.dispose()
    },
  }
}

export type Diagnostics = ReturnType<typeof createDiagnostics>
