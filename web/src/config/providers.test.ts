import { describe, expect, it } from 'vitest'
import {
  chooseAccountKey,
  deleteProvider,
  editProvider,
  mergeModelIds,
  providerForm,
  providerImageModel,
  providerInUse,
  providerModelIds,
  switchProvider,
  syncModelIds,
  withAccountProvider,
  withProviderWildcards,
} from './providers'

describe('account key', () => {
  it.each([
    ['statuses 1, 0, 1: the third', [{ key: 'k1', status: 1 }, { key: 'k2', status: 0 }, { key: 'k3', status: 1 }], 'k3'],
    ['one active among others: that one', [{ key: 'k1', status: 0 }, { key: 'k2', status: 1 }, { key: 'k3', status: 0 }], 'k2'],
    ['none at 1: the last', [{ key: 'k1', status: 0 }, { key: 'k2', status: 2 }], 'k2'],
    ['status as text is not active', [{ key: 'k1', status: 1 }, { key: 'k2', status: '1' }], 'k1'],
  ])('%s', (_, keys, key) => {
    expect(chooseAccountKey({ api_keys: keys })).toMatchObject({ key })
  })

  it.each([
    ['no keys', { api_keys: [] }],
    ['no list', {}],
    ['the chosen one without key text', { api_keys: [{ key: 'k1', status: 0 }, { status: 1 }] }],
    ['no profile', null],
  ])('%s: the no-key text', (_, profile) => {
    expect(chooseAccountKey(profile)).toEqual({ error: 'config.syncNoKey' })
  })

  it.each([
    ['the key\'s own models', { api_keys: [{ key: 'k', status: 1, models: ['a', { id: 'b' }, { model: 'c' }, ''] }], membership: { models: ['m'] } }, ['a', 'b', 'c']],
    ['the membership\'s when the key lists none', { api_keys: [{ key: 'k', status: 1, models: [] }], membership: { models: ['m'] } }, ['m']],
    ['none at all', { api_keys: [{ key: 'k', status: 1 }] }, []],
  ])('model ids: %s', (_, profile, ids) => {
    expect(chooseAccountKey(profile)).toEqual({ key: 'k', modelIds: ids })
  })
})

describe('model ids', () => {
  it.each([
    [['a', 'b'], ['b', 'c'], ['a', 'b', 'c']],
    [[], ['c', 'c'], ['c']],
    [['b', 'a'], [], ['b', 'a']],
  ])('%j + %j → %j', (held, added, ids) => {
    expect(mergeModelIds(held, added)).toEqual(ids)
  })

  it('a sync sends the velmora ids first, then the account\'s new ones', () => {
    const config = { models: { providers: { velmora: { models: [{ id: 'a' }, 'b'] }, other: { models: ['z'] } } } }
    expect(syncModelIds(config, ['b', 'c'])).toEqual(['a', 'b', 'c'])
    expect(syncModelIds({}, ['b', 'c'])).toEqual(['b', 'c'])
  })

  it.each([
    [{ models: ['a', { id: 'b' }, { model: 'c' }, { name: 'x' }, ''] }, ['a', 'b', 'c'], ''],
    [{ models: [{ id: 't', input: ['text'] }, { id: 'v', input: ['text', 'image'] }, { model: 'w', input: ['image'] }] }, ['t', 'v', 'w'], 'v'],
    [{ models: ['img'] }, ['img'], ''],
    [{}, [], ''],
  ])('provider %j lists %j, image model %j', (entry, ids, image) => {
    expect(providerModelIds(entry)).toEqual(ids)
    expect(providerImageModel(entry)).toBe(image)
  })
})

describe('wildcards', () => {
  it('adds "<id>/*" for every provider, keeping what is there', () => {
    const config = { models: { providers: { velmora: {}, openai: {} } }, agents: { defaults: { models: { 'openai/*': { alias: 'o' }, 'x/y': {} } } } }
    const before = structuredClone(config)
    expect(withProviderWildcards(config).agents).toEqual({
      defaults: { models: { 'openai/*': { alias: 'o' }, 'x/y': {}, 'velmora/*': {} } },
    })
    expect(config).toEqual(before)
  })

  it('creates the levels when missing', () => {
    expect(withProviderWildcards({ models: { providers: { a: {}, b: {} } } }).agents).toEqual({
      defaults: { models: { 'a/*': {}, 'b/*': {} } },
    })
  })

  it('does nothing without providers', () => {
    expect(withProviderWildcards({ agents: 'odd' })).toEqual({ agents: 'odd' })
  })

  it.each([
    [{ agents: [] }, 'agents must be an object'],
    [{ agents: { defaults: 'x' } }, 'agents.defaults must be an object'],
    [{ agents: { defaults: { models: ['a/*'] } } }, 'agents.defaults.models must be an object'],
  ])('refuses %j', (agents, message) => {
    expect(() => withProviderWildcards({ models: { providers: { a: {} } }, ...agents })).toThrow(message)
  })

  it('a sync puts the provider entry and its wildcard', () => {
    const config = { models: { providers: { velmora: { apiKey: 'old', models: ['a'] }, other: {} } } }
    const out = withAccountProvider(config, { baseUrl: 'u', apiKey: 'new', models: [{ id: 'a' }] })
    expect(out.models).toEqual({ providers: { velmora: { baseUrl: 'u', apiKey: 'new', models: [{ id: 'a' }] }, other: {} } })
    expect(out.agents).toEqual({ defaults: { models: { 'velmora/*': {}, 'other/*': {} } } })
    expect(withAccountProvider({}, { models: [] }).models).toEqual({ providers: { velmora: { models: [] } } })
  })
})

const twoProviders = (defaults: unknown) => ({
  models: {
    providers: {
      alpha: { apiKey: 'ka', models: ['a1', { id: 'a2', input: ['image'] }] },
      beta: { models: [{ id: 'b1', input: ['text'] }, 'shared'] },
      gamma: { models: [{ id: 'g1', input: ['image'] }, 'shared'] },
    },
  },
  agents: { defaults },
})

describe('provider in use', () => {
  it.each([
    ['a reference with "/"', { model: 'beta/x' }, 'beta'],
    ['the provider part before the first "/"', { model: { primary: 'gamma/org/x', fallbacks: [] } }, 'gamma'],
    ['a bare reference: the first provider listing it', { model: 'shared' }, 'beta'],
    ['a bare reference listed as an object id', { model: 'a2' }, 'alpha'],
    ['a bare reference nobody lists', { model: 'nope' }, ''],
    ['no default', {}, ''],
  ])('%s', (_, defaults, provider) => {
    expect(providerInUse(twoProviders(defaults))).toBe(provider)
  })
})

describe('switch', () => {
  it('writes the first model bare, dropping fallbacks, and the vision model as image model', () => {
    const config = twoProviders({ model: { primary: 'beta/b1', fallbacks: ['beta/shared'] }, imageModel: 'gamma/g1', thinkingDefault: 'low' })
    const before = structuredClone(config)
    expect(switchProvider(config, 'alpha')).toEqual({
      config: twoProviders({ model: 'alpha/a1', imageModel: 'alpha/a2', thinkingDefault: 'low' }),
      noVision: false,
    })
    expect(config).toEqual(before)
  })

  it.each([
    ['an image model set', { model: 'alpha/a1', imageModel: { primary: 'alpha/a2', fallbacks: ['gamma/g1'] } }],
    ['no image model', { model: 'alpha/a1' }],
  ])('to a provider without a vision model removes the image model and flags it, with %s', (_, defaults) => {
    expect(switchProvider(twoProviders(defaults), 'beta')).toEqual({ config: twoProviders({ model: 'beta/b1' }), noVision: true })
  })

  it.each([
    ['without models', { models: [] }],
    ['with only blank ids', { models: ['', { name: 'x' }] }],
  ])('refuses a provider %s', (_, entry) => {
    expect(switchProvider({ models: { providers: { empty: entry } } }, 'empty')).toEqual({ error: 'noModels' })
  })
})

describe('delete', () => {
  it.each([
    ['the image provider: to the provider in use first', { model: 'gamma/shared', imageModel: 'alpha/a2' }, 'alpha', { model: 'gamma/shared', imageModel: 'gamma/g1' }],
    ['the in-use provider before an earlier one', { model: 'gamma/shared', imageModel: 'beta/b1' }, 'beta', { model: 'gamma/shared', imageModel: 'gamma/g1' }],
    ['in use without vision: the next with one', { model: 'beta/b1', imageModel: 'alpha/a2' }, 'alpha', { model: 'beta/b1', imageModel: 'gamma/g1' }],
    ['a bare image reference is found by its provider', { model: 'beta/b1', imageModel: 'g1' }, 'gamma', { model: 'beta/b1', imageModel: 'alpha/a2' }],
    ['another provider: the image model stays', { model: 'beta/b1', imageModel: { primary: 'alpha/a2', fallbacks: ['x/y'] } }, 'gamma', { model: 'beta/b1', imageModel: { primary: 'alpha/a2', fallbacks: ['x/y'] } }],
  ])('%s', (_, defaults, id, after) => {
    const config = twoProviders(defaults)
    const before = structuredClone(config)
    const out = deleteProvider(config, id)
    expect(Object.keys((out.models as { providers: object }).providers)).toEqual(['alpha', 'beta', 'gamma'].filter((p) => p !== id))
    expect((out.agents as { defaults: unknown }).defaults).toEqual(after)
    expect(config).toEqual(before)
  })

  it('removes the image model when no other provider has a vision model', () => {
    const config = { models: { providers: { alpha: { models: [{ id: 'v', input: ['image'] }] }, beta: { models: ['b'] } } }, agents: { defaults: { model: 'beta/b', imageModel: 'alpha/v' } } }
    expect(deleteProvider(config, 'alpha').agents).toEqual({ defaults: { model: 'beta/b' } })
  })
})

describe('edit', () => {
  const stored = {
    models: {
      providers: {
        velmora: {
          baseUrl: 'https://old',
          api: 'openai-completions',
          apiKey: '__OPENCLAW_REDACTED__',
          headers: { x: '1' },
          models: [
            { id: 'glm', name: 'GLM', input: ['text', 'image'], contextWindow: 128000 },
            { id: 'gone', name: 'Gone' },
            'plain',
          ],
        },
      },
    },
  }

  it('keeps the stored key and the remaining models, adds new ids, drops blank lines and other members', () => {
    const before = structuredClone(stored)
    const out = editProvider(stored, 'velmora', { baseUrl: ' https://new ', api: ' openai-responses ', apiKey: '  ', models: ' glm \n\n plain\nnew\nnew\n' })
    expect((out.models as { providers: unknown }).providers).toEqual({
      velmora: {
        baseUrl: 'https://new',
        api: 'openai-responses',
        apiKey: '__OPENCLAW_REDACTED__',
        models: [{ id: 'glm', name: 'GLM', input: ['text', 'image'], contextWindow: 128000 }, 'plain', { id: 'new', name: 'new' }],
      },
    })
    expect(out.agents).toEqual({ defaults: { models: { 'velmora/*': {} } } })
    expect(stored).toEqual(before)
  })

  it.each([
    ['a typed key replaces it, trimmed', ' sk-new ', { apiKey: 'sk-new' }],
    ['blank with no stored key: none', '', {}],
  ])('%s', (_, apiKey, key) => {
    const config = { models: { providers: { p: apiKey === '' ? { models: [] } : { apiKey: 'old' } } } }
    const entry = (editProvider(config, 'p', { baseUrl: 'u', api: 'a', apiKey, models: 'm' }).models as { providers: { p: unknown } }).providers.p
    expect(entry).toEqual({ baseUrl: 'u', api: 'a', models: [{ id: 'm', name: 'm' }], ...key })
  })

  it('fills the form from the entry, the key blank', () => {
    expect(providerForm(stored.models.providers.velmora)).toEqual({ baseUrl: 'https://old', api: 'openai-completions', apiKey: '', models: 'glm\ngone\nplain' })
    expect(providerForm({ baseUrl: 'u' })).toEqual({ baseUrl: 'u', api: 'openai-completions', apiKey: '', models: '' })
  })
})
