// The device-flow sign-in behind the sign-in screen: start a flow, open its confirmation page in
// the system browser, show the code, and poll until the account service says it is done or has
// expired. The screen draws `state`; everything outside the page comes through `SignInPorts`.
import { reactive } from 'vue'
import type { AuthToken, DeviceFlowSession, PollOutcome } from '@/bridge'
import { useCopy } from '@/ui/copyButton'

export type SignInPhase = 'idle' | 'starting' | 'waiting' | 'expired' | 'error'

export const POLL_MS = 3000

export interface SignInPorts {
  startDeviceFlow(): Promise<DeviceFlowSession>
  pollDeviceFlow(deviceCode: string): Promise<PollOutcome>
  // Opens an address in the system browser.
  open(url: string): Promise<void>
  copy(text: string): Promise<void>
  // A completed flow: the token (already kept by the native side) for the sign-in store.
  signedIn(token: AuthToken): void
  // The message of a failure, '' when it has none.
  failureMessage(failure: unknown): string
  now(): number // milliseconds since the epoch
}

export interface SignInState {
  phase: SignInPhase
  flow: DeviceFlowSession | null
  // The failure text of the last start; '' when the failure said nothing.
  error: string | null
  browserFailed: boolean
  codeCopied: boolean
  linkCopied: boolean
}

export interface SignInFlow {
  state: SignInState
  start(): Promise<void>
  openBrowserAgain(): Promise<void>
  copyCode(): Promise<void>
  copyLink(): Promise<void>
  cancel(): void
  tryAgain(): void
  // The screen is left: no more polls, no more timers.
  dispose(): void
}

export function createSignInFlow(ports: SignInPorts): SignInFlow {
  // "Copied" and "Link copied" each stay for the usual time after a copy.
  const writeClipboard = (text: string) => ports.copy(text)
  const codeCopy = useCopy(() => writeClipboard, { area: '[device-flow]' })
  const linkCopy = useCopy(() => writeClipboard, { area: '[device-flow]' })
  const state: SignInState = reactive({
    phase: 'idle' as SignInPhase,
    flow: null as DeviceFlowSession | null,
    error: null as string | null,
    browserFailed: false,
    codeCopied: codeCopy.copied,
    linkCopied: linkCopy.copied,
  })
  let pollTimer: ReturnType<typeof setInterval> | undefined
  let disposed = false

  function stopPolling(): void {
    clearInterval(pollTimer)
    pollTimer = undefined
  }

  async function openPage(url: string): Promise<void> {
    try {
      await ports.open(url)
      state.browserFailed = false
    } catch {
      state.browserFailed = true
    }
  }

  async function pollOnce(deviceCode: string): Promise<void> {
    let outcome: PollOutcome
    try {
      outcome = await ports.pollDeviceFlow(deviceCode)
    } catch (e) {
      console.warn('[device-flow] poll error', e) // polling goes on
      return
    }
    if (disposed) return
    if (outcome.status === 'completed') {
      // The native side has kept the token before answering, so even a poll that was under way
      // when the user cancelled signs them in: the page follows what is stored.
      stopPolling()
      const tokens = outcome.tokens
      if (!tokens) {
        state.flow = null
        state.error = ''
        state.phase = 'error'
        return
      }
      ports.signedIn({
        access_token: tokens.access_token,
        refresh_token: tokens.refresh_token,
        expires_at: Math.floor(ports.now() / 1000) + tokens.expires_in_seconds,
        user_display_name: tokens.user_display_name,
      })
      return
    }
    // An answer about a flow that was cancelled or replaced since says nothing about this one.
    if (state.phase !== 'waiting' || state.flow?.device_code !== deviceCode) return
    if (outcome.status === 'expired') {
      stopPolling()
      state.phase = 'expired'
      state.flow = null
    }
  }

  function startPolling(deviceCode: string): void {
    stopPolling()
    pollTimer = setInterval(() => void pollOnce(deviceCode), POLL_MS)
  }

  async function start(): Promise<void> {
    if (state.phase === 'starting' || state.phase === 'waiting') return
    state.phase = 'starting'
    state.error = null
    let session: DeviceFlowSession
    try {
      session = await ports.startDeviceFlow()
    } catch (e) {
      state.error = ports.failureMessage(e)
      state.phase = 'error'
      return
    }
    if (disposed) return
    state.flow = session
    state.phase = 'waiting'
    state.browserFailed = false
    void openPage(session.verification_url)
    startPolling(session.device_code)
  }

  function reset(): void {
    stopPolling()
    state.flow = null
    state.browserFailed = false
    state.phase = 'idle'
  }

  return {
    state,
    start,
    async openBrowserAgain() {
      if (state.flow) await openPage(state.flow.verification_url)
    },
    async copyCode() {
      if (state.flow) await codeCopy.copy(state.flow.device_code)
    },
    async copyLink() {
      if (state.flow) await linkCopy.copy(state.flow.verification_url)
    },
    cancel: reset,
    tryAgain() {
      reset()
      state.error = null
    },
    dispose() {
      disposed = true
      stopPolling()
      codeCopy.dispose()
      linkCopy.dispose()
    },
  }
}
