import { afterEach, describe, expect, it } from 'vitest'
import type { StatusReply } from '@/bridge/gatewayMethodMap'
import { setLocale } from '@/stores/locale'
import { agentRows, ageText, chooseDefaultModel, healthOf } from './statusRules'

afterEach(() => {
  setLocale('en')
})

describe('the age of a session', () => {
  it.each<[unknown, string]>([
    [0, '0s ago'],
    [59_999, '59s ago'],
    [60_000, '1m ago'],
    [3_599_999, '59m ago'],
    [3_600_000, '1h ago'],
    [86_399_999, '23h ago'],
    [86_400_000, '1d ago'],
    [10 * 86_400_000 + 5, '10d ago'],
    [-1, '—'],
    [Number.NaN, '—'],
    [Number.POSITIVE_INFINITY, '—'],
    ['60000', '—'],
    [null, '—'],
    [undefined, '—'],
  ])('%j ms → %j', (ms, text) => {
    expect(ageText(ms)).toBe(text)
  })

  it('is written in the page language', () => {
    setLocale('zh-Hans')
    expect(ageText(3_600_000)).toBe('1 小时前')
  })
})

const summary = (model?: string): StatusReply => ({ sessions: { count: 1, defaults: model === undefined ? {} : { model } } })

describe('the default model', () => {
  it.each<[string, unknown, StatusReply | null, string]>([
    ['a text of the configuration', { config: { agents: { defaults: { model: 'p/a' } } } }, summary('p/s'), 'p/a'],
    ['the primary of an object', { config: { agents: { defaults: { model: { primary: 'p/a', fallbacks: ['p/b'] } } } } }, summary('p/s'), 'p/a'],
    ['the reply itself without a config', { agents: { defaults: { model: 'p/root' } } }, null, 'p/root'],
    ['the config, not the reply, when it has one', { config: {}, agents: { defaults: { model: 'p/root' } } }, summary('p/s'), 'p/s'],
    ['the summary when the configuration has none', { config: { agents: { defaults: {} } } }, summary('p/s'), 'p/s'],
    ['the summary when only fallbacks are set', { config: { agents: { defaults: { model: { fallbacks: ['p/b'] } } } } }, summary('p/s'), 'p/s'],
    ['the summary alone when config.get failed', null, summary('p/s'), 'p/s'],
    ['none when neither says', null, summary(), ''],
    ['none without a summary', null, null, ''],
  ])('%s', (_, config, status, model) => {
    expect(chooseDefaultModel(config, status)).toBe(model)
  })
})

describe('the runtime summary', () => {
  it.each<[string, StatusReply['eventLoop'], { degraded: boolean; reasons: string; load: string }]>([
    ['healthy with load and delay', { degraded: false, utilization: 0.426, delayP99Ms: 12.6 }, { degraded: false, reasons: '', load: 'load 43% · p99 13ms' }],
    [
      'degraded with its reasons',
      { degraded: true, reasons: ['event_loop_delay', 'cpu'], delayP99Ms: 420 },
      { degraded: true, reasons: 'event_loop_delay, cpu', load: '· p99 420ms' },
    ],
    ['no numbers', { degraded: false }, { degraded: false, reasons: '', load: '' }],
    ['no event loop at all', undefined, { degraded: false, reasons: '', load: '' }],
  ])('health: %s', (_, eventLoop, health) => {
    expect(healthOf({ eventLoop })).toEqual(health)
  })

  it('gives a row per agent: the newest session’s model, else the default model for the default agent', () => {
    const reply: StatusReply = {
      heartbeat: { defaultAgentId: 'main' },
      sessions: {
        byAgent: [
          { agentId: 'main', count: 2, recent: [{ configuredModel: null, age: 90_000 }, { configuredModel: 'p/old', age: 9e9 }] },
          { agentId: 'writer', count: 1, recent: [{ configuredModel: 'p/w', age: 7_200_000 }] },
          { agentId: 'idle', count: 0, recent: [] },
          { count: 1 },
        ],
      },
    }
    expect(agentRows(reply, 'p/default')).toEqual([
      { agentId: 'main', isDefault: true, model: 'p/default', sessions: 2, age: '1m ago' },
      { agentId: 'writer', isDefault: false, model: 'p/w', sessions: 1, age: '2h ago' },
      { agentId: 'idle', isDefault: false, model: '', sessions: 0, age: '—' },
      { agentId: '—', isDefault: false, model: '', sessions: 1, age: '—' },
    ])
  })
})
