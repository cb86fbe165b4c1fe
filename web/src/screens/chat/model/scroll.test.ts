import { expect, it } from 'vitest'
import { anchoredTop, isStuck, nearTop } from './scroll'

it.each([
  // scrollTop, scrollHeight, clientHeight -> stuck, near the top
  [936, 1500, 500, true, false], // 64 px from the bottom
  [935, 1500, 500, false, false], // 65 px
  [1000, 1500, 500, true, false], // at the bottom
  [119, 1500, 500, false, true],
  [120, 1500, 500, false, false],
  [0, 400, 500, true, true], // content shorter than the view
])('top %i of %i in %i: stuck %s, near the top %s', (scrollTop, scrollHeight, clientHeight, stuck, top) => {
  expect(isStuck({ scrollTop, scrollHeight, clientHeight })).toBe(stuck)
  expect(nearTop({ scrollTop, scrollHeight, clientHeight })).toBe(top)
})

it('older messages in front keep the same message in view', () => {
  // Read at 40 px from the top of 2,000 px; a page of 1,800 px goes in front.
  expect(anchoredTop(40, 2000, 3800)).toBe(1840)
  // An empty page moves nothing.
  expect(anchoredTop(40, 2000, 2000)).toBe(40)
})
