// The local gateway's restart: its flag while it runs, one at a time, and the status read after
// it (also after a failed one) while the poll runs; the poll's reads told to who listens.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Invoke } from '@/bridge/typed'
import { deferred } from '@/testing/deferred'
import {
  followGateway,
  gatewayRestart,
  gatewayStore,
  onGatewayRead,
  restartGateway,
  seedGatewayForTest,
  STATUS_INTERVAL_MS,
} from './gateway'

function shell(status: () => unknown) {
  const sent: string[] = []
  const restart = deferred<null>()
  const invoke = (async (cmd: string) => {
    sent.push(cmd)
    if (cmd === 'gateway_restart') return restart.promise
    if (cmd === 'gateway_status') return status()
    if (cmd === 'gateway_runtime_status') return { installed: true }
    throw new Error(`unexpected ${cmd}`)
  }) as unknown as Invoke
  return { invoke, sent, restart }
}

let stop = () => {}
beforeEach(() => {
  vi.useFakeTimers()
  seedGatewayForTest({ connected: false, runtimeInstalled: false })
})
afterEach(() => {
  stop()
  vi.useRealTimers()
})

describe('restartGateway', () => {
  it.each([
    ['done', (r: ReturnType<typeof deferred<null>>) => r.resolve(null), null],
    ['failed', (r: ReturnType<typeof deferred<null>>) => r.reject('service manager refused'), 'service manager refused'],
  ])('%s: the flag is up while it runs, a second press joins it, and the status is read after', async (_, end, failure) => {
    let status = { kind: 'disconnected' }
    const s = shell(() => status)
    stop = followGateway(s.invoke)
    await vi.advanceTimersByTimeAsync(0)
    expect(gatewayStore).toEqual({ connected: false, runtimeInstalled: true })

    const first = restartGateway(s.invoke)
    const second = restartGateway(s.invoke)
    expect(gatewayRestart.restarting).toBe(true)
    expect(s.sent.filter((c) => c === 'gateway_restart')).toHaveLength(1)
    const reads = s.sent.filter((c) => c === 'gateway_status').length
    status = { kind: 'connected' }
    end(s.restart)
    const outcome = await Promise.allSettled([first, second])
    expect(outcome.map((o) => (o.status === 'rejected' ? o.reason : null))).toEqual([failure, failure])
    expect(gatewayRestart.restarting).toBe(false)
    expect(s.sent.filter((c) => c === 'gateway_status')).toHaveLength(reads + 1)
    expect(gatewayStore.connected).toBe(true)
  })

  it('reads nothing after it while no poll runs, and a later restart sends the command again', async () => {
    const s = shell(() => ({ kind: 'connected' }))
    const first = restartGateway(s.invoke)
    s.restart.resolve(null)
    await first
    await restartGateway(s.invoke)
    expect(s.sent).toEqual(['gateway_restart', 'gateway_restart'])
  })

  it('the poll reads every 5 s until it is stopped', async () => {
    const s = shell(() => ({ kind: 'connected' }))
    stop = followGateway(s.invoke)
    await vi.advanceTimersByTimeAsync(2 * STATUS_INTERVAL_MS)
    stop()
    await vi.advanceTimersByTimeAsync(2 * STATUS_INTERVAL_MS)
    expect(s.sent.filter((c) => c === 'gateway_status')).toHaveLength(3)
  })

  it('tells who listens of each read, also of one that changed nothing, until it stops listening', async () => {
    let status: () => unknown = () => ({ kind: 'disconnected' })
    const s = shell(() => status())
    const heard: boolean[] = []
    const off = onGatewayRead((connected) => heard.push(connected))
    stop = followGateway(s.invoke)
    await vi.advanceTimersByTimeAsync(STATUS_INTERVAL_MS)
    status = () => ({ kind: 'connected' })
    await vi.advanceTimersByTimeAsync(STATUS_INTERVAL_MS)
    status = () => Promise.reject(new Error('core gone'))
    await vi.advanceTimersByTimeAsync(STATUS_INTERVAL_MS)
    off()
    off()
    await vi.advanceTimersByTimeAsync(STATUS_INTERVAL_MS)
    expect(heard).toEqual([false, false, true, false])
  })
})
