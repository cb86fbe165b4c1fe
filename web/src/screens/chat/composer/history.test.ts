// @vitest-environment happy-dom
// The texts sent per conversation, as kept in local storage across page loads.
import { beforeEach, describe, expect, it } from 'vitest'
import { useStorageBackend } from '@/logic/storage'
import { forgetHistory, historyOf, recordHistory } from './history'

const KEY = 'vel.composerHistory'
const stored = (): unknown => JSON.parse(window.localStorage.getItem(KEY) ?? 'null')

beforeEach(() => {
  window.localStorage.clear()
  useStorageBackend(window.localStorage)
})

describe('composer history', () => {
  it('puts a sent text first, once, and its conversation first', () => {
    recordHistory('a', 'one')
    recordHistory('b', 'other')
    recordHistory('a', 'two')
    recordHistory('a', 'one')
    expect(historyOf('a')).toEqual(['one', 'two'])
    expect(Object.keys(stored() as object)).toEqual(['a', 'b'])
    recordHistory('b', 'again')
    expect(stored()).toEqual({ b: ['again', 'other'], a: ['one', 'two'] })
    expect(Object.keys(stored() as object)).toEqual(['b', 'a'])
  })

  it('records nothing without a conversation or for blank text', () => {
    recordHistory('', 'text')
    recordHistory('a', '  \n')
    expect(window.localStorage.getItem(KEY)).toBeNull()
  })

  it('keeps the 30 newest texts and the 50 most recently used conversations', () => {
    for (let i = 1; i <= 32; i++) recordHistory('a', `t${i}`)
    const texts = historyOf('a')
    expect(texts).toHaveLength(30)
    expect(texts[0]).toBe('t32')
    expect(texts[29]).toBe('t3')

    for (let i = 1; i <= 51; i++) recordHistory(`c${i}`, 'hi')
    const ids = Object.keys(stored() as object)
    expect(ids).toHaveLength(50)
    expect(ids[0]).toBe('c51')
    expect(ids).not.toContain('a') // the least recently used went first
    expect(ids).toContain('c2')
    expect(ids).not.toContain('c1')
  })

  it.each<[string, string, Record<string, string[]>]>([
    ['not JSON', '{oops', {}],
    ['a list', '["a"]', {}],
    ['null', 'null', {}],
    [
      'entries that are not lists, texts that are not strings or empty',
      JSON.stringify({ a: 'x', b: ['ok', '', 3, null, 'fine'], c: { 0: 'x' }, d: [] }),
      { b: ['ok', 'fine'], d: [] },
    ],
    ['a list over 30', JSON.stringify({ a: Array.from({ length: 40 }, (_, i) => `t${i}`) }), { a: Array.from({ length: 30 }, (_, i) => `t${i}`) }],
  ])('reads %s', (_name, text, want) => {
    window.localStorage.setItem(KEY, text)
    for (const [id, texts] of Object.entries(want)) expect(historyOf(id)).toEqual(texts)
    // What was read is what the next write keeps.
    recordHistory('z', 'new')
    expect(stored()).toEqual({ z: ['new'], ...want })
  })

  it('forgets a deleted conversation and keeps the others', () => {
    recordHistory('a', 'one')
    recordHistory('b', 'two')
    forgetHistory('a')
    expect(historyOf('a')).toEqual([])
    expect(stored()).toEqual({ b: ['two'] })
  })
})
