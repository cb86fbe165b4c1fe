// The device-flow sign-in against scripted ports and fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { AuthToken, DeviceFlowSession, PollOutcome } from '@/bridge'
import { COPIED_MS } from '@/ui/copyButton'
import { POLL_MS, createSignInFlow, type SignInPorts } from './signInFlow'

const session = (code: string): DeviceFlowSession => ({
  device_code: code,
  verification_url: `https://account.example/device?code=${code}`,
  expires_in_seconds: 600,
})
const completed = (expiresIn: number): PollOutcome => ({
  status: 'completed',
  tokens: {
    access_token: 'at',
    refresh_token: 'rt',
    expires_in_seconds: expiresIn,
    user_id: 'u1',
    user_display_name: 'Ann',
  },
})

// Ports whose answers the test scripts: polls answer from a queue (a thrown value fails that poll).
function ports(over: Partial<SignInPorts> = {}) {
  const polls: (PollOutcome | Error)[] = []
  const signedIn: AuthToken[] = []
  const opened: string[] = []
  const polled: string[] = []
  let sessions = 0
  const p: SignInPorts = {
    startDeviceFlow: vi.fn(async () => session(`CODE-${++sessions}`)),
    pollDeviceFlow: vi.fn(async (code: string) => {
      polled.push(code)
      const next = polls.shift() ?? { status: 'pending' }
      if (next instanceof Error) throw next
      return next
    }),
    open: vi.fn(async (url: string) => {
      opened.push(url)
    }),
    copy: vi.fn(async () => undefined),
    signedIn: (token) => signedIn.push(token),
    failureMessage: (e) => (e instanceof Error ? e.message : typeof e === 'string' ? e : ''),
    now: () => Date.now(),
    ...over,
  }
  return { p, polls, signedIn, opened, polled }
}

const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms)

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(new Date('2026-12-15T10:00:00.750Z'))
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('sign-in by device flow', () => {
  it('opens the confirmation page, polls every 3 s and signs in with the expiry counted from now', async () => {
    const { p, polls, signedIn, opened, polled } = ports()
    const flow = createSignInFlow(p)
    await flow.start()
    expect(flow.state.phase).toBe('waiting')
    expect(flow.state.flow?.device_code).toBe('CODE-1')
    expect(opened).toEqual(['https://account.example/device?code=CODE-1'])

    await tick(POLL_MS - 1)
    expect(polled).toEqual([])
    polls.push({ status: 'pending' }, completed(3600))
    await tick(1)
    expect(polled).toEqual(['CODE-1'])
    await tick(POLL_MS)
    expect(p.pollDeviceFlow).toHaveBeenLastCalledWith('CODE-1')
    expect(signedIn).toEqual([
      {
        access_token: 'at',
        refresh_token: 'rt',
        // completed at the second poll, 6 s after the start: the seconds are rounded down
        expires_at: Date.parse('2026-12-15T10:00:06Z') / 1000 + 3600,
        user_display_name: 'Ann',
      },
    ])
    await tick(POLL_MS * 3)
    expect(polled).toHaveLength(2) // polling stopped
  })

  it('keeps waiting through failed polls, and an expiry clears the code and stops polling', async () => {
    const { p, polls, polled, signedIn } = ports()
    const flow = createSignInFlow(p)
    await flow.start()
    polls.push(new Error('network down'), new Error('network down'), new Error('network down'))
    await tick(POLL_MS * 3)
    expect(flow.state.phase).toBe('waiting')
    expect(flow.state.flow?.device_code).toBe('CODE-1')
    expect(console.warn).toHaveBeenCalledWith('[device-flow] poll error', expect.any(Error))

    polls.push({ status: 'expired' })
    await tick(POLL_MS)
    expect(flow.state.phase).toBe('expired')
    expect(flow.state.flow).toBeNull()
    await tick(POLL_MS * 2)
    expect(polled).toHaveLength(4)
    expect(signedIn).toEqual([])

    flow.tryAgain()
    expect(flow.state.phase).toBe('idle')
  })

  it('cancel stops the polls, and a later start runs a new flow', async () => {
    const { p, polled } = ports()
    const flow = createSignInFlow(p)
    await flow.start()
    await tick(POLL_MS)
    flow.cancel()
    expect(flow.state).toMatchObject({ phase: 'idle', flow: null, browserFailed: false })
    await tick(POLL_MS * 3)
    expect(polled).toEqual(['CODE-1'])

    await flow.start()
    await tick(POLL_MS)
    expect(polled).toEqual(['CODE-1', 'CODE-2'])
  })

  it('an expiry that answers for a cancelled flow does not touch the new one', async () => {
    let answer: (o: PollOutcome) => void = () => undefined
    const { p } = ports({
      pollDeviceFlow: vi.fn(() => new Promise<PollOutcome>((resolve) => (answer = resolve))),
    })
    const flow = createSignInFlow(p)
    await flow.start()
    await tick(POLL_MS) // a poll of CODE-1 is under way
    flow.cancel()
    await flow.start()
    answer({ status: 'expired' })
    await tick(0)
    expect(flow.state.phase).toBe('waiting')
    expect(flow.state.flow?.device_code).toBe('CODE-2')
  })

  it.each([
    ['a failure with a message', new Error('account service unreachable'), 'account service unreachable'],
    ['a failure without one', {}, ''],
  ])('%s to start shows the failure and Try again returns to the start', async (_, failure, shown) => {
    const { p } = ports({ startDeviceFlow: vi.fn(async () => Promise.reject(failure)) })
    const flow = createSignInFlow(p)
    await flow.start()
    expect(flow.state).toMatchObject({ phase: 'error', error: shown })
    flow.tryAgain()
    expect(flow.state).toMatchObject({ phase: 'idle', error: null, flow: null })
  })

  it('a completed poll without tokens is a failed sign-in', async () => {
    const { p, polls, signedIn } = ports()
    const flow = createSignInFlow(p)
    await flow.start()
    polls.push({ status: 'completed' })
    await tick(POLL_MS)
    expect(flow.state.phase).toBe('error')
    expect(signedIn).toEqual([])
  })

  it('a browser that does not open shows the link; opening again clears the warning', async () => {
    const open = vi.fn<(url: string) => Promise<void>>().mockRejectedValueOnce('no browser').mockResolvedValue(undefined)
    const { p } = ports({ open })
    const flow = createSignInFlow(p)
    await flow.start()
    await tick(0)
    expect(flow.state.browserFailed).toBe(true)
    await flow.openBrowserAgain()
    expect(flow.state.browserFailed).toBe(false)
    expect(open).toHaveBeenCalledTimes(2)
  })

  it('a copy shows its note for 1.5 s; a failed copy shows nothing', async () => {
    const copy = vi.fn<(text: string) => Promise<void>>().mockResolvedValueOnce(undefined).mockRejectedValueOnce('denied')
    const { p } = ports({ copy })
    const flow = createSignInFlow(p)
    await flow.start()
    await flow.copyCode()
    expect(copy).toHaveBeenCalledWith('CODE-1')
    expect(flow.state.codeCopied).toBe(true)
    await tick(COPIED_MS - 1)
    expect(flow.state.codeCopied).toBe(true)
    await tick(1)
    expect(flow.state.codeCopied).toBe(false)

    await flow.copyLink()
    expect(copy).toHaveBeenLastCalledWith('https://account.example/device?code=CODE-1')
    expect(flow.state.linkCopied).toBe(false)
  })

  it('leaving the screen stops the polls', async () => {
    const { p, polled } = ports()
    const flow = createSignInFlow(p)
    await flow.start()
    flow.dispose()
    await tick(POLL_MS * 3)
    expect(polled).toEqual([])
  })
})
