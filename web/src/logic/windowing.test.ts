import { expect, it } from 'vitest'
import { visibleItems } from './windowing'

// 1,000 items of 50 px starting 100 px into the content, a view of 400 px, 2 spare items a side.
it.each([
  ['at the top', 0, { start: 0, end: 8 }], // items 0-5 meet [0, 400]: ceil(300 / 50) + 2
  ['scrolled into the middle', 10_000, { start: 196, end: 208 }],
  ['at the bottom', 50_100 - 400, { start: 990, end: 1000 }],
  ['the run still below the view', -1_000, { start: 0, end: 0 }],
  ['the run already above the view', 60_000, { start: 1000, end: 1000 }],
])('%s', (_, scrollTop, range) => {
  expect(visibleItems(1000, 50, 100, scrollTop, 400, 2)).toEqual(range)
})

it('an empty run draws nothing', () => {
  expect(visibleItems(0, 50, 0, 0, 400)).toEqual({ start: 0, end: 0 })
})
