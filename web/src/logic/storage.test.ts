import { afterEach, describe, expect, it } from 'vitest'
import { parseBool, parseOneOf, readStored, readText, removeStored, useStorageBackend, writeText } from './storage'
import { MemoryStorage } from '@/testing/memoryStorage'

afterEach(() => useStorageBackend(undefined))

describe('guarded storage', () => {
  it('keeps every key under the "vel." prefix', () => {
    const s = new MemoryStorage()
    useStorageBackend(s)
    expect(writeText('locale', 'en')).toBe(true)
    expect([...s.items.keys()]).toEqual(['vel.locale'])
    expect(readText('locale')).toBe('en')
    removeStored('locale')
    expect(s.items.size).toBe(0)
  })

  it.each([
    ['absent', (s: MemoryStorage) => void s, true],
    ['unparsable', (s: MemoryStorage) => s.items.set('vel.flag', 'yes'), true],
    ['unreadable', (s: MemoryStorage) => ((s.failReads = true), s.items.set('vel.flag', 'false')), true],
    ['stored', (s: MemoryStorage) => s.items.set('vel.flag', 'false'), false],
  ])('a %s value reads as its default unless stored', (_name, prepare, want) => {
    const s = new MemoryStorage()
    prepare(s)
    useStorageBackend(s)
    expect(readStored('flag', parseBool, true)).toBe(want)
  })

  it('a parser that throws gives the default', () => {
    const s = new MemoryStorage()
    s.items.set('vel.layout', '{not json')
    useStorageBackend(s)
    expect(readStored('layout', (t) => JSON.parse(t) as object, { width: 1 })).toEqual({ width: 1 })
  })

  it('a refused write or no storage at all fails nobody', () => {
    const s = new MemoryStorage()
    s.failWrites = true
    useStorageBackend(s)
    expect(writeText('locale', 'en')).toBe(false)
    useStorageBackend(null)
    expect(writeText('locale', 'en')).toBe(false)
    expect(readStored('locale', parseOneOf(['en', 'zh-Hans'] as const), 'en')).toBe('en')
    expect(() => removeStored('locale')).not.toThrow()
  })
})
