import { describe, expect, it } from 'vitest'
import { Newest } from './newest'

describe('only the newest answer counts', () => {
  it.each([
    ['a lone request', (n: Newest) => [n.take()], [true]],
    ['two overlapping: the second wins', (n: Newest) => [n.take(), n.take()], [false, true]],
    [
      'invalidated: none, then the next one',
      (n: Newest) => {
        const first = n.take()
        n.invalidate()
        return [first, n.take()]
      },
      [false, true],
    ],
    [
      'invalidated after the last: all stale',
      (n: Newest) => {
        const tickets = [n.take(), n.take()]
        n.invalidate()
        return tickets
      },
      [false, false],
    ],
  ])('%s', (_, script, current) => {
    expect(script(new Newest()).map((ticket) => ticket())).toEqual(current)
  })

  it('observing starts no request: a request in flight stays the newest, a later one ends the watch', () => {
    const n = new Newest()
    const inFlight = n.take()
    const quiet = n.observe()
    expect([inFlight(), quiet()]).toEqual([true, true])
    n.take()
    expect([inFlight(), quiet()]).toEqual([false, false])
  })

  it('two counters do not disturb each other', () => {
    const a = new Newest()
    const b = new Newest()
    const ticket = a.take()
    b.take()
    b.invalidate()
    expect(ticket()).toBe(true)
  })
})
