import { describe, expect, it } from 'vitest'
import { capabilityOf, isSessionMissing, lastSegment, modelInForce, modelRows } from './modelMenu'

describe('the model in force', () => {
  const defaults = { model: 'velmora/default-model' }
  it.each([
    [
      'the overrides before the running model',
      { providerOverride: 'velmora', modelOverride: 'glm-5.1', modelProvider: 'acme', model: 'other' },
      'velmora/glm-5.1',
    ],
    ['an override that already names its provider', { providerOverride: 'velmora', modelOverride: 'acme/m1' }, 'acme/m1'],
    ['an override without a provider', { modelOverride: 'bare' }, 'bare'],
    ['the running model when nothing is overridden', { modelProvider: 'velmora', model: 'glm-5.1' }, 'velmora/glm-5.1'],
    ['an empty override counts as none', { modelOverride: '', modelProvider: 'velmora', model: 'm2' }, 'velmora/m2'],
    ['no session: the pick for the next conversation', null, 'velmora/picked'],
    ['a session without a model: the pick', { key: 'agent:main:x' }, 'velmora/picked'],
  ])('%s', (_, session, expected) => {
    expect(modelInForce(session, 'velmora/picked', defaults)).toBe(expected)
  })

  it.each([
    ['a text', { model: 'velmora/glm-5.1' }, 'velmora/glm-5.1'],
    ['an object with its primary', { model: { primary: 'velmora/kimi', fallbacks: ['x'] } }, 'velmora/kimi'],
    ['nothing usable', { model: { fallbacks: ['x'] } }, null],
    ['no defaults', undefined, null],
  ])('without session and pick, the default model from %s', (_, given, expected) => {
    expect(modelInForce(null, null, given)).toBe(expected)
  })

  it('a "velmora" override of a bare id shows the id and checks the velmora reference', () => {
    const ref = modelInForce({ providerOverride: 'velmora', modelOverride: 'deepseek-v4-flash' }, null, null)!
    expect(lastSegment(ref)).toBe('deepseek-v4-flash')
    const rows = modelRows([
      { id: 'glm-5.1', provider: 'velmora', name: 'GLM' },
      { id: 'deepseek-v4-flash', provider: 'velmora', name: 'DeepSeek' },
    ])
    expect(rows.filter((r) => r.ref === ref).map((r) => r.label)).toEqual(['DeepSeek'])
  })
})

describe('the rows of the menu', () => {
  it('name each model by displayName, name, model, id, else "(unknown)"', () => {
    const rows = modelRows([
      { id: 'a', provider: 'p', displayName: 'Display', name: 'Name' },
      { id: 'b', provider: 'p', name: 'Name' },
      { model: 'c', provider: 'p' },
      { id: 'd' },
      { provider: 'p' },
      'not a model',
    ])
    expect(rows).toEqual([
      { ref: 'p/a', label: 'Display' },
      { ref: 'p/b', label: 'Name' },
      { ref: 'p/c', label: 'c' },
      { ref: 'd', label: 'd' },
      { ref: '', label: '(unknown)' },
    ])
  })
})

describe('what the model in force can do', () => {
  const providers = {
    velmora: {
      models: [
        { id: 'plain', reasoning: false },
        { id: 'two', reasoning: true, compat: { supportedReasoningEfforts: ['high', 'low'] } },
        { id: 'glm', reasoning: true, compat: { supportedReasoningEfforts: ['none', 'low', 'medium', 'high'] } },
        { id: 'listed-none', compat: { supportedReasoningEfforts: ['none'] } },
        { id: 'unlisted', reasoning: true },
      ],
    },
    other: { models: [{ id: 'two', reasoning: false }, { id: 'elsewhere', compat: { supportedReasoningEfforts: ['minimal'] } }] },
  }
  it.each([
    ['reasoning false', 'velmora/plain', { reasoning: false, efforts: ['minimal', 'low', 'medium', 'high'] }],
    ['["high", "low"] in the order of levels', 'velmora/two', { reasoning: true, efforts: ['low', 'high'] }],
    ['"none" is no level', 'velmora/glm', { reasoning: true, efforts: ['low', 'medium', 'high'] }],
    ['a list without any level', 'velmora/listed-none', { reasoning: true, efforts: [] }],
    ['no list: all four', 'velmora/unlisted', { reasoning: true, efforts: ['minimal', 'low', 'medium', 'high'] }],
    ['the reference\'s own provider first', 'other/two', { reasoning: false, efforts: ['minimal', 'low', 'medium', 'high'] }],
    ['a model another provider lists', 'gone/elsewhere', { reasoning: true, efforts: ['minimal'] }],
    ['a bare id', 'two', { reasoning: true, efforts: ['low', 'high'] }],
    ['a model nobody lists', 'velmora/unknown', { reasoning: true, efforts: ['minimal', 'low', 'medium', 'high'] }],
    ['no model', null, { reasoning: true, efforts: ['minimal', 'low', 'medium', 'high'] }],
  ])('%s', (_, ref, expected) => {
    expect(capabilityOf(ref, providers)).toEqual(expected)
  })
})

describe('a missing session', () => {
  const gatewayText = (error: object) => `backend error (0): ${JSON.stringify(error)}`
  it.each([
    ['the page\'s text of a gateway NOT_FOUND', gatewayText({ code: 'NOT_FOUND', message: 'session not found' }), true],
    ['SESSION_NOT_FOUND with another status', `backend error (404): ${JSON.stringify({ code: 'SESSION_NOT_FOUND' })}`, true],
    ['the text in an Error', new Error(gatewayText({ code: 'NOT_FOUND' })), true],
    ['an error object', { code: 'SESSION_NOT_FOUND', message: 'x' }, true],
    ['an error in JSON text', JSON.stringify({ code: 'NOT_FOUND' }), true],
    ['codes of data, cause and error agreeing', { code: 'NOT_FOUND', data: { code: 'SESSION_NOT_FOUND' }, cause: { code: 'NOT_FOUND' }, error: { code: 'NOT_FOUND' } }, true],
    ['only a member carrying the code', { message: 'x', error: { code: 'SESSION_NOT_FOUND' } }, true],
    ['one member with another code', { code: 'NOT_FOUND', cause: { code: 'UNAVAILABLE' } }, false],
    ['another code', gatewayText({ code: 'INVALID_REQUEST', message: 'invalid sessions.describe params' }), false],
    ['no code at all', gatewayText({ message: 'not found' }), false],
    ['an unreachable gateway', 'backend unreachable: connection refused', false],
    ['a status without JSON', 'backend error (404): not found', false],
    ['text after the JSON', `${gatewayText({ code: 'NOT_FOUND' })} and more`, false],
    ['lower-case codes', { code: 'not_found' }, false],
  ])('%s', (_, failure, expected) => {
    expect(isSessionMissing(failure)).toBe(expected)
  })
})
