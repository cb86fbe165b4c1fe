import { expect, it } from 'vitest'
import { isStuck, nearTop } from './scroll'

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
