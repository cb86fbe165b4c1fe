// The Models page's model on a scripted gateway and fake timers: what a load shows, what a
// change writes, how long it waits for the gateway to take the write, and what a refusal shows.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { NO_BASE_HASH } from '@/config/reply'
import { fakeGateway, type FakeAnswers } from '@/bridge/gateway.fixtures'
import { configReply, methods, refused } from '@/config/config.fixtures'
import { HASH_POLL_MS, HASH_WAIT_LIMIT_MS, WRITE_SETTLE_MS, createModelsPage, modelsPorts } from './modelsModel'

const catalogue = {
  models: [
    { id: 'glm-5', name: 'GLM 5', provider: 'velmora', reasoning: true, contextWindow: 200000 },
    { id: 'glm-air', name: 'GLM Air', provider: 'velmora' },
  ],
}

const configWith = (defaults: Record<string, unknown>, hash = 'h1') =>
  configReply(
    {
      models: {
        providers: {
          velmora: { baseUrl: 'http://127.0.0.1:9', models: [{ id: 'glm-5', input: ['text', 'image'] }, { id: 'glm-air' }] },
        },
      },
      agents: { defaults },
    },
    hash,
  )

const START = Date.parse('2026-07-01T10:00:00Z')

// The page on a gateway whose config.get answers `replies` in turn (the last one again and
// again; an Error among them is a failed read); `readAt` holds when each read came, in ms from
// the start.
function page(replies: unknown[], more: FakeAnswers = {}) {
  const readAt: number[] = []
  let next = 0
  const gateway = fakeGateway({
    'models.list': catalogue,
    'config.get': () => {
      readAt.push(Date.now() - START)
      const reply = replies[Math.min(next++, replies.length - 1)]
      if (reply instanceof Error) throw reply
      return reply
    },
    'config.apply': { ok: true },
    ...more,
  })
  return { model: createModelsPage(modelsPorts(gateway.invoke)), calls: gateway.calls, readAt }
}

const written = (calls: { method: string; params: unknown }[]) =>
  calls
    .filter((c) => c.method === 'config.apply')
    .map((c) => {
      const { raw, baseHash } = c.params as { raw: string; baseHash: string }
      return { config: JSON.parse(raw) as { agents: { defaults: Record<string, unknown> } }, baseHash }
    })

beforeEach(() => vi.useFakeTimers({ now: START }))
afterEach(() => vi.useRealTimers())

describe('loading', () => {
  it('reads the catalogue, then the defaults and the vision models from the configuration', async () => {
    const { model, calls } = page([configWith({ model: { primary: 'velmora/glm-5', fallbacks: ['velmora/glm-air'] }, thinkingDefault: 'low' })])
    await model.load()
    expect(methods(calls)).toEqual(['models.list', 'config.get'])
    expect(model.state).toMatchObject({ loading: false, loaded: true, loadError: null })
    expect(model.state.models.map((m) => m.id)).toEqual(['glm-5', 'glm-air'])
    expect(model.state.defaults).toEqual({
      model: { primary: 'velmora/glm-5', fallbacks: ['velmora/glm-air'] },
      image: { primary: '', fallbacks: [] },
      thinking: 'low',
    })
    expect(model.state.vision).toEqual(['glm-5'])
  })

  it('shows a failed catalogue with its text, and a failed configuration read as no settings', async () => {
    const { model } = page([new Error('gateway closed')], {
      'models.list': () => Promise.reject(refused('UNAVAILABLE', 'gateway is restarting')),
    })
    await model.load()
    expect(model.state.loadError).toBe('gateway is restarting')
    expect(model.state.defaults.model.primary).toBe('')
    expect(model.state.vision).toEqual([])
  })
})

describe('a change', () => {
  it('writes the whole configuration on the fresh read, then waits for the hash to move and reads the defaults', async () => {
    const before = configWith({ model: { primary: 'velmora/glm-5', fallbacks: ['velmora/glm-air'] } }, 'h1')
    const after = configWith({ model: { primary: 'velmora/glm-air', fallbacks: ['velmora/glm-air'] } }, 'h2')
    // the write's base, two reads before the gateway has taken it, then the new hash
    const { model, calls, readAt } = page([before, before, new Error('restarting'), after])
    const done = model.setDefault('velmora/glm-air')
    expect(model.state.busy).toBe('def:velmora/glm-air')
    await vi.runAllTimersAsync()
    await done

    const [write] = written(calls)
    expect(write?.baseHash).toBe('h1')
    expect(write?.config.agents.defaults.model).toEqual({ primary: 'velmora/glm-air', fallbacks: ['velmora/glm-air'] })
    expect(write?.config).toHaveProperty('models.providers.velmora.baseUrl', 'http://127.0.0.1:9')
    // base, then 800 ms later and every 500 ms until the hash moved, then the defaults again
    expect(readAt).toEqual([0, WRITE_SETTLE_MS, WRITE_SETTLE_MS + HASH_POLL_MS, WRITE_SETTLE_MS + 2 * HASH_POLL_MS, 1800])
    expect(model.state).toMatchObject({ busy: null, error: null })
    expect(model.state.defaults.model.primary).toBe('velmora/glm-air')
  })

  it('stops waiting at the limit when the hash never moves, and that is no failure', async () => {
    const { model, readAt } = page([configWith({ thinkingDefault: 'low' }, 'h1')])
    const done = model.setThinking('default')
    await vi.runAllTimersAsync()
    await done
    const last = readAt[readAt.length - 1] ?? 0
    expect(last).toBeLessThanOrEqual(HASH_WAIT_LIMIT_MS)
    expect(last).toBeGreaterThan(HASH_WAIT_LIMIT_MS - HASH_POLL_MS)
    expect(model.state).toMatchObject({ busy: null, error: null })
  })

  it('ignores a second change while one runs', async () => {
    const { model, calls } = page([configWith({}, 'h1'), configWith({}, 'h2')])
    const first = model.setDefault('velmora/glm-5')
    await model.setImage('velmora/glm-5')
    await vi.runAllTimersAsync()
    await first
    expect(written(calls)).toHaveLength(1)
    expect(written(calls)[0]?.config.agents.defaults).toEqual({ model: 'velmora/glm-5' })
  })

  it.each([
    ['the write budget', refused('UNAVAILABLE', 'rate limit exceeded for config.apply; retry after 42s'), 'rate limit exceeded for config.apply; retry after 42s'],
    ['an invalid configuration', refused('INVALID_REQUEST', 'invalid config: agents.defaults.thinkingDefault'), 'invalid config: agents.defaults.thinkingDefault'],
  ])('shows %s in the gateway’s words, sends it once and reads the defaults again', async (_, refusal, text) => {
    const { model, calls } = page([configWith({ model: 'velmora/glm-5' }, 'h1')], { 'config.apply': () => Promise.reject(refusal) })
    const done = model.setThinking('high')
    await vi.runAllTimersAsync()
    await done
    expect(model.state.error).toBe(text)
    expect(methods(calls)).toEqual(['config.get', 'config.apply', 'config.get'])
    expect(model.state.busy).toBeNull()
  })

  it('writes nothing on a read without a hash', async () => {
    const { model, calls } = page([configWith({}, '')])
    await model.clearImage()
    expect(model.state.error).toBe(NO_BASE_HASH)
    expect(methods(calls)).not.toContain('config.apply')
  })
})
