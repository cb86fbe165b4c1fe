// The pending pairing count against scripted ports, on fake timers: its schedule, "count now",
// the newest count winning, the local-gateway rule and what a failure keeps.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { countPendingNow, onCountPendingNow } from '@/stores/activity'
import { startPendingCount, type PendingCountPorts, type PendingCountTarget } from './pendingCount'

const LOCAL = 'ws://127.0.0.1:18789'

interface Script {
  url: () => Promise<string>
  status: () => Promise<unknown>
  // requests per "channel/account" ("channel/-" for none); an Error fails that call
  requests: Record<string, number | Error>
}

let script: Script
let visible: boolean
let visibilityListener: (() => void) | null
// The counts as last written; `setPending` writes them.
let target: PendingCountTarget & { pendingByChannel: Record<string, number>; stale: boolean }
let stop: (() => void) | null

const pairingCalls: string[] = []
const ports: PendingCountPorts = {
  gatewayUrl: vi.fn(() => script.url()),
  channelsStatus: () => script.status(),
  pairingList: async (channel, accountId) => {
    const key = `${channel}/${accountId ?? '-'}`
    pairingCalls.push(key)
    const n = script.requests[key] ?? 0
    if (n instanceof Error) throw n
    return { channel, requests: Array.from({ length: n }, (_, i) => ({ id: `r${i}` })) }
  },
  isVisible: () => visible,
  onVisibilityChange: (listener) => {
    visibilityListener = listener
    return () => (visibilityListener = null)
  },
  onCountNow: onCountPendingNow,
  setInterval: (run, ms) => setInterval(run, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
}

function setVisible(v: boolean): void {
  visible = v
  visibilityListener?.()
}

const status = (channelOrder: string[], channelAccounts: Record<string, Array<{ accountId: string }>>) => async () => ({
  channelOrder,
  channelAccounts,
})

beforeEach(() => {
  vi.useFakeTimers()
  vi.mocked(ports.gatewayUrl).mockClear()
  pairingCalls.length = 0
  visible = true
  visibilityListener = null
  target = {
    pendingByChannel: {},
    stale: false,
    setPending(byChannel, stale) {
      target.pendingByChannel = { ...byChannel }
      target.stale = stale
    },
  }
  script = {
    url: async () => LOCAL,
    status: status(['telegram'], { telegram: [{ accountId: 'default' }] }),
    requests: { 'telegram/-': 2 },
  }
  stop = null
})

afterEach(() => {
  stop?.()
  vi.useRealTimers()
})

const counts = () => vi.mocked(ports.gatewayUrl).mock.calls.length

describe('schedule', () => {
  it('counts at once, every 15 s while visible, every 30 s while hidden, and at once on coming back', async () => {
    stop = startPendingCount(target, ports)
    await vi.advanceTimersByTimeAsync(0)
    expect(counts()).toBe(1)
    expect(target.pendingByChannel).toEqual({ telegram: 2 })

    await vi.advanceTimersByTimeAsync(15_000)
    expect(counts()).toBe(2)
    await vi.advanceTimersByTimeAsync(10_000)
    setVisible(false) // re-armed: the next count is 30 s from here
    await vi.advanceTimersByTimeAsync(29_999)
    expect(counts()).toBe(2)
    await vi.advanceTimersByTimeAsync(1)
    expect(counts()).toBe(3)

    await vi.advanceTimersByTimeAsync(5_000)
    setVisible(true) // counts at once, then 15 s from here
    await vi.advanceTimersByTimeAsync(0)
    expect(counts()).toBe(4)
    await vi.advanceTimersByTimeAsync(14_999)
    expect(counts()).toBe(4)
    await vi.advanceTimersByTimeAsync(1)
    expect(counts()).toBe(5)

    stop()
    stop = null
    await vi.advanceTimersByTimeAsync(60_000)
    setVisible(false)
    setVisible(true)
    expect(counts()).toBe(5)
  })

  it('only the newest count writes, and none writes after the stop', async () => {
    const answers: Array<(url: string) => void> = []
    script.url = () => new Promise((resolve) => answers.push(resolve))
    script.requests = { 'telegram/-': 5 }
    stop = startPendingCount(target, ports)
    setVisible(true) // a second count while the first still waits
    expect(answers).toHaveLength(2)

    answers[1](LOCAL)
    await vi.advanceTimersByTimeAsync(0)
    expect(target.pendingByChannel).toEqual({ telegram: 5 })
    script.requests = { 'telegram/-': 1 }
    answers[0]('ws://192.168.1.20:18789') // older: would clear
    await vi.advanceTimersByTimeAsync(0)
    expect(target.pendingByChannel).toEqual({ telegram: 5 })

    setVisible(true)
    stop()
    stop = null
    answers[2](LOCAL)
    await vi.advanceTimersByTimeAsync(0)
    expect(target.pendingByChannel).toEqual({ telegram: 5 })
  })

  it('a round leaves a count that runs longer than the round alone, so that it writes', async () => {
    const answers: Array<(url: string) => void> = []
    script.url = () => new Promise((resolve) => answers.push(resolve))
    stop = startPendingCount(target, ports)
    await vi.advanceTimersByTimeAsync(45_000) // three rounds while the first count waits
    expect(answers).toHaveLength(1)

    answers[0](LOCAL)
    await vi.advanceTimersByTimeAsync(0)
    expect(target.pendingByChannel).toEqual({ telegram: 2 })
    await vi.advanceTimersByTimeAsync(15_000) // the next round counts again
    expect(answers).toHaveLength(2)
  })
})

describe('count now', () => {
  it('counts at once without moving the timer, and does nothing once the count is stopped', async () => {
    stop = startPendingCount(target, ports)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(counts()).toBe(1)

    script.requests = { 'telegram/-': 0 } // the request was approved
    countPendingNow()
    await vi.advanceTimersByTimeAsync(0)
    expect(counts()).toBe(2)
    expect(target.pendingByChannel).toEqual({ telegram: 0 })
    await vi.advanceTimersByTimeAsync(5_000) // still 15 s after the start
    expect(counts()).toBe(3)

    stop()
    stop = null
    countPendingNow()
    await vi.advanceTimersByTimeAsync(0)
    expect(counts()).toBe(3)
  })

  it('a count asked for while another runs wins over it', async () => {
    const answers: Array<(url: string) => void> = []
    script.url = () => new Promise((resolve) => answers.push(resolve))
    stop = startPendingCount(target, ports)
    script.requests = { 'telegram/-': 4 }
    countPendingNow()
    answers[1](LOCAL)
    await vi.advanceTimersByTimeAsync(0)
    expect(target.pendingByChannel).toEqual({ telegram: 4 })
    answers[0]('ws://192.168.1.20:18789') // the older count would clear it
    await vi.advanceTimersByTimeAsync(0)
    expect(target.pendingByChannel).toEqual({ telegram: 4 })
  })
})

describe('a count', () => {
  it.each([
    ['ws://127.0.0.1:18789/', { telegram: 2 }],
    [' ws://localhost:18789 ', { telegram: 2 }],
    ['ws://192.168.1.20:18789', {}],
    ['wss://127.0.0.1:18789', {}],
  ])('gateway %j gives %j', async (url, expected) => {
    target.pendingByChannel = { telegram: 7, slack: 1 }
    target.stale = true
    script.url = async () => url
    stop = startPendingCount(target, ports)
    await vi.advanceTimersByTimeAsync(0)
    expect(target.pendingByChannel).toEqual(expected)
    expect(target.stale).toBe(false)
  })

  it('walks the ordered channels then the others; a failing account keeps its channel’s old count', async () => {
    target.pendingByChannel = { telegram: 4, discord: 9 }
    script.status = status(['telegram', 'discord'], {
      slack: [{ accountId: 'ops' }],
      discord: [{ accountId: 'default' }],
      telegram: [{ accountId: 'default' }, { accountId: 'work' }, { accountId: 'home' }],
    })
    script.requests = { 'telegram/-': 1, 'telegram/work': new Error('pairing list failed'), 'discord/-': 3, 'slack/ops': 2 }
    stop = startPendingCount(target, ports)
    await vi.advanceTimersByTimeAsync(0)
    // the failure ends that channel: "home" is not asked
    expect(pairingCalls).toEqual(['telegram/-', 'telegram/work', 'discord/-', 'slack/ops'])
    expect(target.pendingByChannel).toEqual({ telegram: 4, discord: 3, slack: 2 })
    expect(target.stale).toBe(true)

    // the next full count clears the mark
    script.requests['telegram/work'] = 0
    await vi.advanceTimersByTimeAsync(15_000)
    expect(target.pendingByChannel).toEqual({ telegram: 1, discord: 3, slack: 2 })
    expect(target.stale).toBe(false)
  })

  it('a failing channel without an old count has none; a failed status keeps every count', async () => {
    script.status = status(['telegram', 'discord'], { telegram: [{ accountId: 'default' }], discord: [{ accountId: 'x' }] })
    script.requests = { 'telegram/-': 2, 'discord/x': new Error('no') }
    stop = startPendingCount(target, ports)
    await vi.advanceTimersByTimeAsync(0)
    expect(target.pendingByChannel).toEqual({ telegram: 2 })
    expect(target.stale).toBe(true)

    script.requests['discord/x'] = 1
    await vi.advanceTimersByTimeAsync(15_000)
    expect([target.pendingByChannel, target.stale]).toEqual([{ telegram: 2, discord: 1 }, false])

    script.status = () => Promise.reject('gateway request timed out')
    await vi.advanceTimersByTimeAsync(15_000)
    expect([target.pendingByChannel, target.stale]).toEqual([{ telegram: 2, discord: 1 }, true])
  })
})
