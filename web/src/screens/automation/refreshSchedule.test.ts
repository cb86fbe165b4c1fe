// The Automation page's refresh schedule on fake timers: refreshes one at a time with the
// requests made meanwhile folded into one more, the periodic round, the refreshes put off, and
// stopping all of them.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { RefreshSchedule, windowTimers } from './refreshSchedule'

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'debug').mockImplementation(() => {})
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

// A refresh that records each run's sync flag and waits until the test ends the run.
function heldRefresh() {
  const runs: boolean[] = []
  const ends: Array<(failure?: unknown) => void> = []
  const refresh = (sync: boolean) =>
    new Promise<void>((resolve, reject) => {
      runs.push(sync)
      ends.push((failure) => (failure === undefined ? resolve() : reject(failure)))
    })
  const end = async (i: number, failure?: unknown) => {
    ends[i]?.(failure)
    await vi.advanceTimersByTimeAsync(0)
  }
  return { runs, end, schedule: new RefreshSchedule(windowTimers, refresh) }
}

describe('refreshes', () => {
  it.each<[string, boolean[], boolean]>([
    ['one of them asked for a sync', [false, true, false], true],
    ['none asked for a sync', [false, false, false], false],
  ])('three requests during a run make exactly one more run; %s', async (_, asks, sync) => {
    const { runs, end, schedule } = heldRefresh()
    const first = schedule.request(false)
    const waiting = asks.map((ask) => schedule.request(ask))
    let settled = 0
    for (const w of [first, ...waiting]) void w.then(() => settled++)
    await vi.advanceTimersByTimeAsync(0)
    expect(runs).toEqual([false])

    await end(0)
    expect(runs).toEqual([false, sync])
    // nobody is told the refresh is done before the run that covers the request has ended
    expect(settled).toBe(0)
    expect(schedule.refreshing).toBe(true)

    await end(1)
    expect(runs).toEqual([false, sync])
    expect(settled).toBe(4)
    expect(schedule.refreshing).toBe(false)
  })

  it('starts again for a request after the last run ended, and a failed run does not stop the next', async () => {
    const { runs, end, schedule } = heldRefresh()
    void schedule.request(true)
    const next = schedule.request(false)
    await end(0, new Error('list failed'))
    expect(runs).toEqual([true, false])
    await end(1)
    await next
    expect(schedule.refreshing).toBe(false)

    void schedule.request(true)
    expect(runs).toEqual([true, false, true])
  })

  it('a refresh that throws at once still lets the next request run', async () => {
    let calls = 0
    const schedule = new RefreshSchedule(windowTimers, () => {
      calls++
      throw new Error('no ports')
    })
    await schedule.request(false)
    await schedule.request(false)
    expect(calls).toBe(2)
    expect(schedule.refreshing).toBe(false)
  })

  it('once stopped, starts no further run, not even one requested before', async () => {
    const { runs, end, schedule } = heldRefresh()
    void schedule.request(false)
    const waiting = schedule.request(true)
    schedule.stop()
    await end(0)
    await waiting
    expect(runs).toEqual([false])
    await schedule.request(true)
    expect(runs).toEqual([false])
  })
})

describe('timers', () => {
  it('runs the round every period until stopped, and a later round replaces the earlier', async () => {
    const schedule = new RefreshSchedule(windowTimers, async () => {})
    const rounds: string[] = []
    schedule.every(30_000, () => rounds.push('a'))
    await vi.advanceTimersByTimeAsync(60_000)
    expect(rounds).toEqual(['a', 'a'])
    schedule.every(30_000, () => rounds.push('b'))
    await vi.advanceTimersByTimeAsync(30_000)
    expect(rounds).toEqual(['a', 'a', 'b'])
    schedule.stop()
    await vi.advanceTimersByTimeAsync(300_000)
    expect(rounds).toEqual(['a', 'a', 'b'])
    expect(vi.getTimerCount()).toBe(0)
    schedule.every(30_000, () => rounds.push('c'))
    expect(vi.getTimerCount()).toBe(0)
  })

  it('makes a call put off once, and stopping cancels those not made', async () => {
    const schedule = new RefreshSchedule(windowTimers, async () => {})
    const calls: string[] = []
    schedule.later(15_000, () => calls.push('first'))
    schedule.later(20_000, () => calls.push('second'))
    expect(schedule.pending).toBe(2)
    await vi.advanceTimersByTimeAsync(15_000)
    expect(calls).toEqual(['first'])
    expect(schedule.pending).toBe(1)
    schedule.stop()
    expect(schedule.pending).toBe(0)
    await vi.advanceTimersByTimeAsync(60_000)
    expect(calls).toEqual(['first'])
    schedule.later(1, () => calls.push('after'))
    await vi.advanceTimersByTimeAsync(10)
    expect(calls).toEqual(['first'])
  })
})
