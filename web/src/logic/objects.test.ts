import { expect, it } from 'vitest'
import { isObject } from './objects'

it.each([
  [{}, true],
  [{ a: 1 }, true],
  [[], false],
  [null, false],
  [undefined, false],
  ['{}', false],
  [3, false],
])('%j is a JSON object: %s', (value, object) => {
  expect(isObject(value)).toBe(object)
})
