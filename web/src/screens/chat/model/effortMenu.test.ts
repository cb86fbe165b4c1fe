import { describe, expect, it } from 'vitest'
import type { ReasoningEffort } from '@/logic/effort'
import { effortForKey, effortSteps, levelInForce, nearestStep } from './effortMenu'

const cap = (efforts: ReasoningEffort[], reasoning = true) => ({ reasoning, efforts })
const HIGH_LOW = cap(['low', 'high'])

describe('the slider', () => {
  it.each([
    ['supported efforts after "off"', HIGH_LOW, ['off', 'low', 'high']],
    ['no steps without reasoning', cap(['low', 'high'], false), []],
    ['no steps without efforts', cap([]), []],
  ])('%s', (_, capability, steps) => {
    expect(effortSteps(capability)).toEqual(steps)
  })

  it.each([
    ['default', 'ArrowRight', 'off'],
    ['default', 'ArrowUp', 'off'],
    ['default', 'ArrowLeft', 'off'],
    ['off', 'ArrowRight', 'low'],
    ['low', 'ArrowUp', 'high'],
    ['high', 'ArrowRight', 'high'],
    ['high', 'ArrowLeft', 'low'],
    ['low', 'ArrowDown', 'off'],
    ['off', 'ArrowLeft', 'off'],
    // A stored level the model lacks moves from the level it sends with.
    ['medium', 'ArrowRight', 'high'],
    ['minimal', 'ArrowRight', 'high'],
    ['high', 'Home', 'default'],
    ['off', 'End', null],
    ['low', 'Enter', null],
  ])('%s + %s stores %s', (from, key, expected) => {
    expect(effortForKey(from, key, HIGH_LOW)).toBe(expected)
  })

  it('takes no key for a model without levels', () => {
    expect(effortForKey('default', 'ArrowRight', cap(['low'], false))).toBeNull()
    expect(effortForKey('low', 'Home', cap([]))).toBeNull()
  })

  it.each([
    [0, 'off'],
    [0.24, 'off'],
    [0.26, 'low'],
    [0.74, 'low'],
    [0.76, 'high'],
    [1.5, 'high'],
    [-1, 'off'],
  ])('a point at %d picks %s', (fraction, expected) => {
    expect(nearestStep(fraction, HIGH_LOW)).toBe(expected)
  })
})

describe('the level in force', () => {
  it.each([
    ['default', HIGH_LOW, 'default'],
    ['off', HIGH_LOW, 'off'],
    ['medium', HIGH_LOW, 'low'],
    ['high', cap(['high'], false), 'default'],
    ['high', cap([]), 'default'],
  ])('%s with %j is %s', (preference, capability, expected) => {
    expect(levelInForce(preference, capability)).toBe(expected)
  })
})
