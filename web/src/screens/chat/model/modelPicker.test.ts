// The model menu's loads and switches over a scripted gateway: answers come when a test says so
// (held) or at once from the gateway's state.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Capability } from './modelMenu'
import { MODEL_UNCONFIRMED, ModelPicker, type PickerTarget } from './modelPicker'
import { PendingModels } from './pendingModels'
import { CONV, Gateway } from './modelGateway.fixtures'

let gw: Gateway
let target: PickerTarget
let capability: Capability | null
let pending: PendingModels
let picker: ModelPicker

async function settle(): Promise<void> {
  await vi.advanceTimersByTimeAsync(0)
}

beforeEach(() => {
  vi.useFakeTimers()
  gw = new Gateway()
  target = { conversationId: CONV, agentId: 'main' }
  capability = null
  pending = new PendingModels()
  picker = new ModelPicker({
    invoke: gw.invoke as never,
    target: () => target,
    capability: (c) => (capability = c),
    pending,
  })
})
afterEach(() => {
  picker.dispose()
  vi.useRealTimers()
})

describe('loading', () => {
  it('reads models, configuration and session together; the session model sets what the store allows', async () => {
    gw.sessions.set(CONV, { providerOverride: 'velmora', modelOverride: 'deepseek-v4-flash' })
    expect(await picker.load()).toBe('loaded')
    expect(gw.calls.map((c) => [c.method, c.params])).toEqual([
      ['models.list', {}],
      ['config.get', {}],
      ['sessions.describe', { key: CONV }],
    ])
    expect(picker.state.inForce).toBe('velmora/deepseek-v4-flash')
    expect(picker.state.rows.map((r) => r.ref)).toEqual(['velmora/glm-5.1', 'velmora/deepseek-v4-flash'])
    expect(capability).toEqual({ reasoning: false, efforts: ['minimal', 'low', 'medium', 'high'] })
  })

  it.each([
    ['answers null', null],
    ['fails NOT_FOUND', 'backend error (0): {"code":"NOT_FOUND","message":"session not found"}'],
  ])('a session the gateway %s falls back to the pick, then to the default', async (_, failure) => {
    if (failure) gw.failures.set('sessions.describe', failure)
    pending.set('main', 'velmora/deepseek-v4-flash')
    await picker.load()
    expect(picker.state.inForce).toBe('velmora/deepseek-v4-flash')
    pending.clear()
    await picker.load()
    expect(picker.state.inForce).toBe('velmora/glm-5.1')
    expect(capability).toEqual({ reasoning: true, efforts: ['low', 'medium', 'high'] })
    expect(picker.state.error).toBeNull()
  })

  it('without a conversation reads no session', async () => {
    target = { conversationId: null, agentId: 'main' }
    await picker.load()
    expect(gw.count('sessions.describe')).toBe(0)
    expect(picker.state.inForce).toBe('velmora/glm-5.1')
  })

  it('a failure keeps the list and the model and shows its text; the next load clears it', async () => {
    await picker.load()
    gw.failures.set('sessions.describe', 'backend error (0): {"code":"UNAVAILABLE","message":"gateway busy"}')
    expect(await picker.load()).toBe('failed')
    expect(picker.state.error).toBe('backend error (0): {"code":"UNAVAILABLE","message":"gateway busy"}')
    expect(picker.state.rows).toHaveLength(2)
    expect(picker.state.inForce).toBe('velmora/glm-5.1')
    gw.failures.clear()
    await picker.load()
    expect(picker.state.error).toBeNull()
  })

  it('drops the answers of a superseded load', async () => {
    gw.hold('models.list')
    const first = picker.load()
    await settle()
    gw.sessions.set('agent:main:c2', { modelProvider: 'velmora', model: 'deepseek-v4-flash' })
    target = { conversationId: 'agent:main:c2', agentId: 'main' }
    expect(await picker.load()).toBe('loaded')
    gw.release('models.list', { models: [] })
    expect(await first).toBe('superseded')
    expect(picker.state.inForce).toBe('velmora/deepseek-v4-flash')
    expect(picker.state.rows).toHaveLength(2)
    expect(picker.state.loading).toBe(false)
  })

  it('keeps a pick that a first message applied while the load ran', async () => {
    pending.set('main', 'velmora/deepseek-v4-flash')
    gw.hold('sessions.describe')
    const load = picker.load()
    await settle()
    pending.drop('main', 'velmora/deepseek-v4-flash')
    gw.release('sessions.describe', { session: null })
    await load
    expect(picker.state.inForce).toBe('velmora/deepseek-v4-flash')
  })
})

describe('choosing', () => {
  it('without a conversation keeps the pick for the agent and switches nothing', async () => {
    target = { conversationId: null, agentId: 'ops' }
    await picker.load()
    await picker.choose('velmora/deepseek-v4-flash')
    expect(pending.get('ops')).toBe('velmora/deepseek-v4-flash')
    expect(gw.count('switch_session_model')).toBe(0)
    expect(picker.state.inForce).toBe('velmora/deepseek-v4-flash')
    expect(capability?.reasoning).toBe(false)
  })

  it('switches the session, then reads it every 300 ms until it reports the model', async () => {
    await picker.load()
    gw.switchTakes = false
    const done = picker.choose('velmora/deepseek-v4-flash')
    await settle()
    expect(gw.calls.find((c) => c.cmd === 'switch_session_model')?.args).toEqual({
      sessionKey: CONV,
      modelRef: 'velmora/deepseek-v4-flash',
    })
    expect(picker.state.switching).toBe(true)
    // A second pick while the first runs is ignored.
    await picker.choose('velmora/glm-5.1')
    expect(gw.count('switch_session_model')).toBe(1)

    const reads = gw.count('sessions.describe')
    await vi.advanceTimersByTimeAsync(900)
    expect(gw.count('sessions.describe') - reads).toBe(3)
    gw.sessions.set(CONV, { providerOverride: 'velmora', modelOverride: 'deepseek-v4-flash' })
    await vi.advanceTimersByTimeAsync(300)
    await done
    expect(picker.state.switching).toBe(false)
    expect(picker.state.inForce).toBe('velmora/deepseek-v4-flash')
    expect(picker.state.error).toBeNull()
  })

  it('a session that never reports the model fails after 8 s and keeps the model in force', async () => {
    await picker.load()
    gw.switchTakes = false
    const done = picker.choose('velmora/deepseek-v4-flash')
    await vi.advanceTimersByTimeAsync(7_900)
    expect(picker.state.switching).toBe(true)
    await vi.advanceTimersByTimeAsync(200)
    await done
    expect(picker.state.error).toBe(MODEL_UNCONFIRMED)
    expect(picker.state.inForce).toBe('velmora/glm-5.1')
    expect(picker.state.switching).toBe(false)
  })

  it('a failed switch shows its text', async () => {
    await picker.load()
    gw.failures.set('switch_session_model', 'internal error: invalid provider/model reference for model switch')
    await picker.choose('velmora/deepseek-v4-flash')
    expect(picker.state.error).toBe('internal error: invalid provider/model reference for model switch')
    expect(picker.state.inForce).toBe('velmora/glm-5.1')
  })

  it('drops a confirmation that a newer load superseded', async () => {
    await picker.load()
    gw.hold('switch_session_model')
    const done = picker.choose('velmora/deepseek-v4-flash')
    await settle()
    target = { conversationId: 'agent:main:c2', agentId: 'main' }
    await picker.load()
    gw.release('switch_session_model', null)
    await done
    expect(gw.count('sessions.describe')).toBe(2) // the two loads only
    expect(picker.state.inForce).toBe('velmora/glm-5.1')
    expect(picker.state.switching).toBe(false)
  })
})

describe('the account model refresh', () => {
  it('loads again when it rewrote the configuration', async () => {
    gw.hold('refresh_account_models')
    const sync = picker.syncAccountModels()
    await settle()
    expect(picker.state.syncing).toBe(true)
    gw.release('refresh_account_models', true)
    await sync
    expect(picker.state.syncing).toBe(false)
    expect(gw.count('models.list')).toBe(1)
  })

  it.each([
    ['nothing changed', true, false],
    ['it failed', false, 'backend error (401): unauthorized'],
  ])('loads nothing when %s', async (_, answered, value) => {
    gw.hold('refresh_account_models')
    const sync = picker.syncAccountModels()
    await settle()
    const held = gw.held.get('refresh_account_models')!.shift()!
    if (answered) held.resolve(value)
    else held.reject(value)
    await sync
    expect(picker.state.syncing).toBe(false)
    expect(gw.count('models.list')).toBe(0)
  })
})
