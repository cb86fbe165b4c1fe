// What the first-run screen does before the dashboard: find a gateway that answers, start an
// installed one, or set one up from scratch, with restart and repair as ways out of a stall.
// The screen draws `state`; everything outside the page comes through `FirstRunPorts`.
import { reactive } from 'vue'
import type { GatewayProbe, GatewayRuntimeStatus, GatewayStatus, ProvisionProgress, Unlisten } from '@/bridge'
import type { TextKey } from '@/i18n'

export type FirstRunPhase = 'checking' | 'starting' | 'intro' | 'working' | 'error'

export const SETUP_STEPS = ['runtime', 'provider', 'gateway', 'connect'] as const
export type SetupStep = (typeof SETUP_STEPS)[number]
export type StepState = 'pending' | 'running' | 'done'

export const STEP_LABELS: Readonly<Record<SetupStep, TextKey>> = {
  runtime: 'provision.stepInstallOpenClaw',
  provider: 'provision.stepConfigureProvider',
  gateway: 'provision.stepStartGateway',
  connect: 'provision.stepConnect',
}

// While a connection attempt runs: its seconds are shown from 3 on, the repair panel from 35 on.
export const ELAPSED_SHOWN_FROM = 3
export const REPAIR_PANEL_FROM = 35
const TICK_MS = 1000

// The failure box's text: one of ours (shown in the current language) or a failure's own.
export type FailureNote = { key: TextKey } | { text: string }

export interface FirstRunPorts {
  probe(): Promise<GatewayProbe>
  runtimeStatus(): Promise<GatewayRuntimeStatus>
  connect(): Promise<GatewayStatus>
  restartGateway(): Promise<unknown>
  provision(): Promise<unknown>
  onProgress(handler: (progress: ProvisionProgress) => void): Promise<Unlisten>
  repair(): Promise<unknown>
  restartApp(): Promise<unknown>
  toDashboard(): void
  // A failure as the failure box shows it (the gateway-failure table, else its message).
  failureNote(failure: unknown): FailureNote
}

export interface FirstRunState {
  phase: FirstRunPhase
  installed: boolean
  restarting: boolean
  elapsed: number
  steps: Record<SetupStep, StepState>
  error: FailureNote | null
  repairRunning: boolean
  repairLaunched: boolean // the repair tool was launched: its notice is shown
}

export interface FirstRun {
  state: FirstRunState
  // Run once when the screen is shown.
  begin(): Promise<void>
  restartGateway(): Promise<void>
  // "Set up automatically", "Try again" and "Re-run full setup".
  setUp(): Promise<void>
  forceRepair(): Promise<void>
  restartApp(): Promise<void>
  connectOwn(): void
  dispose(): void
}

function pendingSteps(): Record<SetupStep, StepState> {
  return { runtime: 'pending', provider: 'pending', gateway: 'pending', connect: 'pending' }
}

function isStep(v: unknown): v is SetupStep {
  return typeof v === 'string' && (SETUP_STEPS as readonly string[]).includes(v)
}

function isStepState(v: unknown): v is StepState {
  return v === 'pending' || v === 'running' || v === 'done'
}

export function createFirstRun(ports: FirstRunPorts): FirstRun {
  const state = reactive<FirstRunState>({
    phase: 'checking',
    installed: false,
    restarting: false,
    elapsed: 0,
    steps: pendingSteps(),
    error: null,
    repairRunning: false,
    repairLaunched: false,
  })
  let ticker: ReturnType<typeof setInterval> | undefined
  let disposed = false

  function toDashboard(): void {
    if (!disposed) ports.toDashboard()
  }

  function fail(failure: unknown): void {
    state.error = ports.failureNote(failure)
    state.phase = 'error'
  }

  // One connection attempt, its seconds counted while it runs. True when connected; a failure
  // is the caller's.
  async function attempt(): Promise<boolean> {
    state.phase = 'starting'
    state.error = null
    state.elapsed = 0
    clearInterval(ticker)
    ticker = setInterval(() => (state.elapsed += 1), TICK_MS)
    try {
      const status = await ports.connect()
      return status?.kind === 'connected'
    } finally {
      clearInterval(ticker)
      ticker = undefined
    }
  }

  async function begin(): Promise<void> {
    try {
      const probe = await ports.probe()
      if (probe?.state === 'connected') return toDashboard()
    } catch {
      // not known to answer: go on
    }
    try {
      state.installed = (await ports.runtimeStatus())?.installed === true
    } catch {
      state.installed = false
    }
    if (state.installed) {
      try {
        if (await attempt()) return toDashboard()
      } catch {
        // not connected: the screen offers the ways on
      }
    }
    state.phase = 'intro'
  }

  async function restartGateway(): Promise<void> {
    if (state.restarting) return
    state.restarting = true
    state.error = null
    try {
      await ports.restartGateway()
      if (await attempt()) return toDashboard()
      state.error = { key: 'provision.restartStillDown' }
      state.phase = 'error'
    } catch (e) {
      fail(e)
    } finally {
      state.restarting = false
    }
  }

  async function setUp(): Promise<void> {
    if (state.phase === 'working') return
    state.phase = 'working'
    state.error = null
    state.steps = pendingSteps()
    let unlisten: Unlisten | undefined
    try {
      unlisten = await ports.onProgress((p) => {
        if (isStep(p?.step) && isStepState(p?.status)) state.steps[p.step] = p.status
      })
      await ports.provision()
      toDashboard()
    } catch (e) {
      fail(e)
    } finally {
      unlisten?.()
    }
  }

  async function forceRepair(): Promise<void> {
    if (state.repairRunning) return
    state.repairRunning = true
    state.repairLaunched = false
    try {
      await ports.repair()
      state.repairLaunched = true
    } catch (e) {
      fail(e)
    } finally {
      state.repairRunning = false
    }
  }

  return {
    state,
    begin,
    restartGateway,
    setUp,
    forceRepair,
    async restartApp() {
      // The program restarts itself; an answer means it could not.
      try {
        await ports.restartApp()
      } catch (e) {
        fail(e)
      }
    },
    connectOwn: () => ports.toDashboard(),
    dispose() {
      disposed = true
      clearInterval(ticker)
    },
  }
}
