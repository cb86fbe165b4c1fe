// A copy button's state on fake timers: when "copied" shows, how long it stays, and what a
// failed write or the end of its component leaves behind.
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { COPIED_MS, useCopy, type CopyOptions } from './copyButton'

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

// A step, then whether "copied" shows after it: a copy that succeeds, one whose write fails,
// one of an empty text, a wait of so many milliseconds, or the end of the owning component.
type Step = 'copy' | 'deny' | 'empty' | number | 'end'

it.each<[string, CopyOptions, [Step, boolean][]]>([
  ['a copy shows "copied" for the usual time', {}, [['copy', true], [COPIED_MS - 1, true], [1, false]]],
  ['a caller may keep it longer', { ms: 1800 }, [['copy', true], [1799, true], [1, false]]],
  [
    'a second copy starts the time again',
    {},
    [['copy', true], [1000, true], ['copy', true], [COPIED_MS - 1, true], [1, false]],
  ],
  ['a failed write shows nothing', {}, [['deny', false], [COPIED_MS, false]]],
  [
    'a failed write leaves an earlier "copied" to run out',
    {},
    [['copy', true], [1000, true], ['deny', true], [COPIED_MS - 1000, false]],
  ],
  ['an empty text is not copied', {}, [['empty', false]]],
  ['the end of the component stops the timer', {}, [['copy', true], ['end', true], [COPIED_MS, true]]],
  ['nothing shows after the end', {}, [['end', false], ['copy', false]]],
])('%s', async (_name, options, steps) => {
  const write = vi.fn(async (text: string) => {
    if (text === 'denied') throw new Error('not allowed')
  })
  const scope = effectScope()
  const state = scope.run(() => useCopy(() => write, options))!
  for (const [step, shown] of steps) {
    if (step === 'copy') await state.copy('npm i -g openclaw')
    else if (step === 'deny') await state.copy('denied')
    else if (step === 'empty') await state.copy('')
    else if (step === 'end') scope.stop()
    else await vi.advanceTimersByTimeAsync(step)
    expect(state.copied.value, `after ${step}`).toBe(shown)
  }
  if (steps.some(([step]) => step === 'end')) expect(vi.getTimerCount()).toBe(0)
  expect(write).not.toHaveBeenCalledWith('')
})

it('shows nothing for a write that ends after its component did', async () => {
  let finish = () => {}
  const scope = effectScope()
  const state = scope.run(() => useCopy(() => () => new Promise<void>((resolve) => (finish = resolve))))!
  const copying = state.copy('token')
  scope.stop()
  finish()
  await copying
  expect(state.copied.value).toBe(false)
  expect(vi.getTimerCount()).toBe(0)
})

it('logs a failed write under the caller’s area, "[chat]" unless told', async () => {
  const denied = new Error('not allowed')
  const fail = () => () => Promise.reject(denied)
  await effectScope().run(() => useCopy(fail))!.copy('x')
  await effectScope().run(() => useCopy(fail, { area: '[copyable-command]' }))!.copy('x')
  expect(vi.mocked(console.warn).mock.calls).toEqual([
    ['[chat] copy failed', denied],
    ['[copyable-command] copy failed', denied],
  ])
})

it('asks for the write at each copy, so a changed port is used', async () => {
  const first = vi.fn(async () => undefined)
  const second = vi.fn(async () => undefined)
  let port = first
  const state = effectScope().run(() => useCopy(() => port))!
  await state.copy('a')
  port = second
  await state.copy('b')
  expect([first.mock.calls, second.mock.calls]).toEqual([[['a']], [['b']]])
})
