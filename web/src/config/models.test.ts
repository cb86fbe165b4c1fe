import { describe, expect, it } from 'vitest'
import {
  applyDefaultsChange,
  changeDefaults,
  changeKey,
  modelDisplayName,
  modelReference,
  readDefaults,
  readModelSetting,
  replyDefaults,
  shortName,
  storedModelSetting,
  visionSet,
  type DefaultsChange,
} from './models'

describe('model entries', () => {
  it.each([
    [{ provider: 'p', model: 'm', id: 'x' }, 'p/m'],
    [{ provider: 'p', id: 'x' }, 'p/x'],
    [{ provider: 'p', model: '', id: 'x' }, 'p/x'],
    [{ model: 'm', id: 'x' }, 'm'],
    [{ provider: '', id: 'x' }, 'x'],
    [{ id: 'velmora/glm' }, 'velmora/glm'],
  ])('reference of %j is %s', (entry, ref) => {
    expect(modelReference(entry)).toBe(ref)
  })

  it.each([
    [{ displayName: 'D', name: 'N', model: 'M', id: 'I' }, 'D'],
    [{ displayName: '', name: 'N', model: 'M', id: 'I' }, 'N'],
    [{ model: 'M', id: 'I' }, 'M'],
    [{ name: 3, id: 'I' }, 'I'],
    [{ displayName: '', name: '' }, '(unknown)'],
    [null, '(unknown)'],
  ])('display name of %j is %s', (entry, name) => {
    expect(modelDisplayName(entry)).toBe(name)
  })

  it.each([
    ['velmora/glm-air', 'glm-air'],
    ['openrouter/google/gemini', 'gemini'],
    ['bare', 'bare'],
  ])('short name of %s is %s', (ref, short) => {
    expect(shortName(ref)).toBe(short)
  })
})

describe('model settings', () => {
  it.each([
    ['a text', 'p/a', { primary: 'p/a', fallbacks: [] }],
    ['an object', { primary: 'p/a', fallbacks: ['p/b', 7, ''] }, { primary: 'p/a', fallbacks: ['p/b'] }],
    ['fallbacks alone', { fallbacks: ['p/b'] }, { primary: '', fallbacks: ['p/b'] }],
    ['nothing', undefined, { primary: '', fallbacks: [] }],
  ])('reads %s', (_, value, setting) => {
    expect(readModelSetting(value)).toEqual(setting)
  })

  it.each([
    [{ primary: 'p/a', fallbacks: [] }, 'p/a'],
    [{ primary: 'p/a', fallbacks: ['p/b'] }, { primary: 'p/a', fallbacks: ['p/b'] }],
    [{ primary: '', fallbacks: ['p/b'] }, { fallbacks: ['p/b'] }],
    [{ primary: '', fallbacks: [] }, undefined],
  ])('stores %j as %j', (setting, stored) => {
    expect(storedModelSetting(setting)).toEqual(stored)
  })

  it('reads the defaults, thinking "default" when unset', () => {
    expect(readDefaults({ model: { primary: 'p/a', fallbacks: ['p/b'] }, imageModel: 'p/v' })).toEqual({
      model: { primary: 'p/a', fallbacks: ['p/b'] },
      image: { primary: 'p/v', fallbacks: [] },
      thinking: 'default',
    })
    expect(readDefaults({ thinkingDefault: 'low' }).thinking).toBe('low')
  })
})

describe('changes of agents.defaults', () => {
  const cases: [string, unknown, DefaultsChange, unknown][] = [
    ['new default, no fallbacks: the bare text', { model: 'p/a' }, { kind: 'setDefault', ref: 'p/b' }, { model: 'p/b' }],
    [
      'new default keeps the one fallback',
      { model: { primary: 'p/a', fallbacks: ['p/f'] } },
      { kind: 'setDefault', ref: 'p/b' },
      { model: { primary: 'p/b', fallbacks: ['p/f'] } },
    ],
    [
      'last fallback removed: the bare text',
      { model: { primary: 'p/a', fallbacks: ['p/f'] } },
      { kind: 'removeFallback', ref: 'p/f' },
      { model: 'p/a' },
    ],
    ['fallback without a default', {}, { kind: 'addFallback', ref: 'p/f' }, { model: { fallbacks: ['p/f'] } }],
    [
      'fallback added at the end, once',
      { model: { primary: 'p/a', fallbacks: ['p/f'] } },
      { kind: 'addFallback', ref: 'p/g' },
      { model: { primary: 'p/a', fallbacks: ['p/f', 'p/g'] } },
    ],
    ['fallback already there', { model: { primary: 'p/a', fallbacks: ['p/f'] } }, { kind: 'addFallback', ref: 'p/f' }, { model: { primary: 'p/a', fallbacks: ['p/f'] } }],
    ['only fallback removed without a default: member gone', { model: { fallbacks: ['p/f'] }, x: 1 }, { kind: 'removeFallback', ref: 'p/f' }, { x: 1 }],
    [
      'image set keeps image fallbacks, not the default ones',
      { model: { primary: 'p/a', fallbacks: ['p/f'] }, imageModel: { primary: 'p/v', fallbacks: ['p/w'] } },
      { kind: 'setImage', ref: 'q/v' },
      { model: { primary: 'p/a', fallbacks: ['p/f'] }, imageModel: { primary: 'q/v', fallbacks: ['p/w'] } },
    ],
    ['image cleared with its fallbacks', { model: 'p/a', imageModel: { primary: 'p/v', fallbacks: ['p/w'] } }, { kind: 'clearImage' }, { model: 'p/a' }],
    ['image fallback added', { imageModel: 'p/v' }, { kind: 'addImageFallback', ref: 'p/w' }, { imageModel: { primary: 'p/v', fallbacks: ['p/w'] } }],
    ['image fallback removed', { model: 'p/a', imageModel: { primary: 'p/v', fallbacks: ['p/w'] } }, { kind: 'removeImageFallback', ref: 'p/w' }, { model: 'p/a', imageModel: 'p/v' }],
    ['thinking "default" removes the key', { model: 'p/a', thinkingDefault: 'low' }, { kind: 'thinking', level: 'default' }, { model: 'p/a' }],
    ['thinking set', { model: 'p/a' }, { kind: 'thinking', level: 'high' }, { model: 'p/a', thinkingDefault: 'high' }],
  ]

  it.each(cases)('%s', (_, defaults, change, expected) => {
    const before = structuredClone(defaults)
    expect(changeDefaults(defaults, change)).toEqual(expected)
    expect(defaults).toEqual(before)
  })

  it('changes a whole configuration on a copy, making agents.defaults when missing', () => {
    const config = { gateway: { port: 1 }, agents: { list: [{ id: 'main' }] } }
    const before = structuredClone(config)
    expect(applyDefaultsChange(config, { kind: 'setDefault', ref: 'p/a' })).toEqual({
      gateway: { port: 1 },
      agents: { list: [{ id: 'main' }], defaults: { model: 'p/a' } },
    })
    expect(config).toEqual(before)
    expect(() => applyDefaultsChange({ agents: [] }, { kind: 'clearImage' })).toThrow('agents must be an object')
  })

  it.each([
    [{ kind: 'setDefault', ref: 'p/a' }, 'def:p/a'],
    [{ kind: 'clearImage' }, 'img-clear'],
    [{ kind: 'addImageFallback', ref: 'p/a' }, 'ifb+:p/a'],
    [{ kind: 'removeFallback', ref: 'p/a' }, 'fb-:p/a'],
    [{ kind: 'thinking', level: 'low' }, 'eff:low'],
  ] as [DefaultsChange, string][])('busy key of %j is %s', (change, key) => {
    expect(changeKey(change)).toBe(key)
  })
})

describe('reply reading', () => {
  it.each([
    ['from config first', { config: { agents: { defaults: { model: 'a' } } }, agents: { defaults: { model: 'b' } } }, { model: 'a' }],
    ['else from the reply', { config: {}, agents: { defaults: { model: 'b' } } }, { model: 'b' }],
    ['none', { config: { agents: [] } }, null],
  ])('defaults %s', (_, reply, defaults) => {
    expect(replyDefaults(reply)).toEqual(defaults)
  })

  const velmora = (models: unknown) => ({ models: { providers: { velmora: { models } } } })
  it.each([
    [
      'image models of config, by short id',
      { config: velmora([{ id: 'glm-v', input: ['text', 'image'] }, { id: 'glm', input: ['text'] }, { id: 'x/vis', input: ['image'] }]) },
      ['glm-v', 'vis'],
    ],
    ['parsed when config has an empty list', { config: velmora([]), parsed: velmora([{ id: 'a', input: ['image'] }]) }, ['a']],
    ['sourceConfig when the others lack one', { parsed: {}, sourceConfig: velmora([{ id: 'b', input: ['image'] }]) }, ['b']],
    ['the first list even without vision models', { config: velmora([{ id: 'a' }]), parsed: velmora([{ id: 'b', input: ['image'] }]) }, []],
    ['other providers ignored', { config: { models: { providers: { other: { models: [{ id: 'o', input: ['image'] }] } } } } }, []],
  ])('vision set: %s', (_, reply, ids) => {
    expect([...visionSet(reply)]).toEqual(ids)
  })
})
