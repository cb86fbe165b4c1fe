// The Logs page's model on a scripted gateway and fake timers: what a load keeps, how a failure
// is kept beside the lines, the automatic refresh and its end, overlapping loads, the file
// opener, and the footer.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fakeGateway, type FakeAnswers, type FakeCommands } from '@/bridge/gateway.fixtures'
import { refused } from '@/config/config.fixtures'
import { AUTO_REFRESH_MS, createLogsPage, footerText, logsPorts } from './logsModel'

const FILE = '/tmp/openclaw/openclaw-2026-07-01.log'
const tail = (lines: string[]) => ({ file: FILE, cursor: 100, size: 100, lines, truncated: false, reset: false })

function page(answers: FakeAnswers, commands?: FakeCommands) {
  const gateway = fakeGateway(answers, commands)
  return { model: createLogsPage(logsPorts(gateway.invoke)), calls: gateway.calls }
}

// A reply held until the test gives it.
function held() {
  const pending: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = []
  const answer = () => new Promise((resolve, reject) => pending.push({ resolve, reject }))
  return { answer, pending }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('a load', () => {
  it('asks for the last 500 lines and keeps them with the file', async () => {
    const { model, calls } = page({ 'logs.tail': tail(['a', 'b']) })
    const done = model.load()
    expect(model.state.loading).toBe(true)
    await done
    expect(calls).toEqual([{ method: 'logs.tail', params: { limit: 500 } }])
    expect(model.state).toMatchObject({ loading: false, lines: ['a', 'b'], file: FILE, error: null })
    expect(model.shown.value).toHaveLength(2)
  })

  it('keeps no lines and no file when the reply has none', async () => {
    const { model } = page({ 'logs.tail': { cursor: 0, size: 0 } })
    await model.load()
    expect(model.state).toMatchObject({ lines: [], file: null, error: null })
  })

  it('keeps the lines of an earlier load under a failed refresh, and clears the failure on the next load', async () => {
    let fail = false
    const { model } = page({
      'logs.tail': () => (fail ? Promise.reject(refused('UNAVAILABLE', 'log read failed: Error: EACCES')) : tail(['kept'])),
    })
    await model.load()
    fail = true
    await model.load()
    expect(model.state).toMatchObject({ lines: ['kept'], file: FILE, error: 'log read failed: Error: EACCES', loading: false })

    fail = false
    const next = model.load()
    expect(model.state.error).toBeNull()
    await next
    expect(model.state.error).toBeNull()
  })

  it('a first load that fails leaves no lines and the failure', async () => {
    const { model } = page({ 'logs.tail': () => Promise.reject('gateway not connected') })
    await model.load()
    expect(model.state).toMatchObject({ lines: [], file: null, loading: false })
    expect(model.state.error).not.toBeNull()
  })
})

describe('overlapping loads', () => {
  it('the last to finish wins, and the page is loading until both have answered', async () => {
    const { answer, pending } = held()
    const { model } = page({ 'logs.tail': answer })
    const manual = model.load()
    model.setAuto(true)
    await vi.advanceTimersByTimeAsync(AUTO_REFRESH_MS)
    expect(pending).toHaveLength(2)

    pending[1]?.resolve(tail(['automatic']))
    await vi.advanceTimersByTimeAsync(0)
    expect(model.state).toMatchObject({ lines: ['automatic'], loading: true })

    pending[0]?.resolve(tail(['manual']))
    await manual
    expect(model.state).toMatchObject({ lines: ['manual'], loading: false })
  })

  it('a failure that finishes last shows over the lines the other load brought', async () => {
    const { answer, pending } = held()
    const { model } = page({ 'logs.tail': answer })
    const first = model.load()
    const second = model.load()
    pending[1]?.resolve(tail(['fresh']))
    await second
    expect(model.state).toMatchObject({ lines: ['fresh'], error: null, loading: true })
    pending[0]?.reject(refused('UNAVAILABLE', 'log read failed: Error: EIO'))
    await Promise.all([first, second])
    expect(model.state).toMatchObject({ lines: ['fresh'], error: 'log read failed: Error: EIO', loading: false })
  })
})

describe('the automatic refresh', () => {
  it('starts off, loads every 4 s while on, and stops when switched off', async () => {
    const { model, calls } = page({ 'logs.tail': tail(['x']) })
    expect(model.state.auto).toBe(false)
    model.toggleAuto()
    expect(model.state.auto).toBe(true)
    await vi.advanceTimersByTimeAsync(AUTO_REFRESH_MS - 1)
    expect(calls).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(calls).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(2 * AUTO_REFRESH_MS)
    expect(calls).toHaveLength(3)

    model.toggleAuto()
    await vi.advanceTimersByTimeAsync(5 * AUTO_REFRESH_MS)
    expect(calls).toHaveLength(3)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('stops when the page is left, and an answer on its way is dropped', async () => {
    const { answer, pending } = held()
    const { model, calls } = page({ 'logs.tail': answer })
    model.setAuto(true)
    await vi.advanceTimersByTimeAsync(AUTO_REFRESH_MS)
    expect(calls).toHaveLength(1)

    model.dispose()
    pending[0]?.resolve(tail(['late']))
    await vi.advanceTimersByTimeAsync(10 * AUTO_REFRESH_MS)
    expect(calls).toHaveLength(1)
    expect(vi.getTimerCount()).toBe(0)
    expect(model.state.lines).toEqual([])
  })
})

describe('opening the log file', () => {
  it('hands the file to the opener, and a failure of the opener is ignored', async () => {
    const opened: unknown[] = []
    const { model } = page({ 'logs.tail': tail([]) }, (cmd, args) => {
      opened.push([cmd, args])
      throw new Error('no application for text/plain')
    })
    await model.openFile()
    expect(opened).toEqual([])

    await model.load()
    await expect(model.openFile()).resolves.toBeUndefined()
    expect(opened).toEqual([['open_path', { path: FILE }]])
    expect(model.state.error).toBeNull()
  })
})

describe('the footer', () => {
  it.each<[number, number, boolean, boolean, string]>([
    [3, 10, true, true, 'Showing last 3 of 10 lines · refreshing every 4s.'],
    [3, 10, true, false, 'Showing last 3 of 10 lines.'],
    [10, 10, false, true, 'Showing last 10 lines · refreshing every 4s.'],
    [0, 0, false, false, 'Showing last 0 lines.'],
  ])('%i shown of %i, filter %s, auto %s: "%s"', (shown, total, filtered, auto, text) => {
    expect(footerText(shown, total, filtered, auto)).toBe(text)
  })

  it('counts the lines the filter keeps against all lines loaded', async () => {
    const lines = ['{"level":"info","message":"gw up"}', '{"level":"warn","message":"slow"}', 'gw raw']
    const { model } = page({ 'logs.tail': tail(lines) })
    await model.load()
    model.state.filter = ' GW '
    model.setAuto(true)
    expect(model.footer.value).toBe('Showing last 2 of 3 lines · refreshing every 4s.')
    model.state.filter = '  '
    expect(model.footer.value).toBe('Showing last 3 lines · refreshing every 4s.')
    model.dispose()
  })
})
