// @vitest-environment happy-dom
// The model menu as drawn over a scripted gateway: its button and list, a pick for the next
// conversation, a failed load, the account's model refresh of the first menu, and the loads on
// a change of conversation and on coming back to the chat tab.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { newChatState, type ChatState } from './model/context'
import { CONV, Gateway } from './model/modelGateway.fixtures'
import { pendingModels } from './model/pendingModels'
import { seedAgentsForTest } from '@/stores/agents'
import { seedConversationsForTest } from '@/stores/conversations'
import { openTab } from '@/stores/nav'
import { setAccountModelsRefreshed } from '@/stores/signIn'
import ModelMenu from './ModelMenu.vue'

let gw: Gateway
let state: ChatState
let wrapper: VueWrapper | null = null

async function menu(): Promise<VueWrapper> {
  wrapper = mount(ModelMenu, { props: { state, invoke: gw.invoke as never } })
  await flushPromises()
  return wrapper
}

const button = (w: VueWrapper) => w.get('[data-testid="model-menu-button"]')
const shown = (w: VueWrapper) => button(w).get('.model-menu__name').text()
// Each row as it reads, its check mark first.
const options = (w: VueWrapper) => w.findAll('[data-testid="model-option"]').map((o) => o.text())

beforeEach(() => {
  vi.useFakeTimers()
  gw = new Gateway()
  state = newChatState()
  pendingModels.clear()
  setAccountModelsRefreshed(true)
  openTab('chat')
  seedConversationsForTest({ activeId: null, selectedAgentId: 'main' })
  seedAgentsForTest({ defaultId: 'main' })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  pendingModels.clear()
  vi.useRealTimers()
})

describe('the model menu', () => {
  it('names the model in force, lists the models with a check mark, and sets what the effort menu allows', async () => {
    seedConversationsForTest({ activeId: CONV })
    gw.sessions.set(CONV, { providerOverride: 'velmora', modelOverride: 'deepseek-v4-flash' })
    gw.hold('models.list')
    const w = mount(ModelMenu, { props: { state, invoke: gw.invoke as never } })
    wrapper = w
    await flushPromises()
    expect(shown(w)).toBe('\u2026')
    gw.release('models.list', { models: [{ id: 'glm-5.1', provider: 'velmora' }, { id: 'deepseek-v4-flash', provider: 'velmora', name: 'DeepSeek V4 Flash' }] })
    await flushPromises()
    expect(shown(w)).toBe('deepseek-v4-flash')
    await button(w).trigger('click')
    expect(options(w)).toEqual(['glm-5.1', '✓DeepSeek V4 Flash'])
    expect(state.capability).toEqual({ reasoning: false, efforts: ['minimal', 'low', 'medium', 'high'] })
  })

  it('without a conversation keeps the pick for the agent; "no model" and "No models available" when the gateway has none', async () => {
    const w = await menu()
    await button(w).trigger('click')
    await w.get('[data-testid="model-option"][data-ref="velmora/deepseek-v4-flash"]').trigger('click')
    expect(pendingModels.get('main')).toBe('velmora/deepseek-v4-flash')
    expect(shown(w)).toBe('deepseek-v4-flash')
    expect(gw.count('switch_session_model')).toBe(0)

    // Another agent has no pick; a gateway without models or defaults.
    gw.answers.set('models.list', { models: [] })
    gw.answers.set('config.get', { config: {} })
    seedConversationsForTest({ selectedAgentId: 'ops' })
    await flushPromises()
    expect(shown(w)).toBe('no model')
    await button(w).trigger('click')
    expect(w.find('[data-testid="model-menu-empty"]').text()).toBe('No models available')
  })

  it('a failed load shows its text as the tooltip and keeps the list', async () => {
    const w = await menu()
    gw.failures.set('config.get', 'backend error (0): {"code":"UNAVAILABLE","message":"busy"}')
    seedConversationsForTest({ activeId: CONV })
    await flushPromises()
    expect(button(w).attributes('title')).toBe('backend error (0): {"code":"UNAVAILABLE","message":"busy"}')
    expect(button(w).classes()).toContain('model-menu__button--failed')
    await button(w).trigger('click')
    expect(options(w)).toHaveLength(2)
  })
})

describe('loading again', () => {
  it('on a change of conversation, and of agent only while none is open', async () => {
    await menu()
    expect(gw.count('models.list')).toBe(1)
    seedConversationsForTest({ activeId: CONV })
    await flushPromises()
    expect(gw.count('models.list')).toBe(2)
    seedConversationsForTest({ selectedAgentId: 'ops' })
    await flushPromises()
    expect(gw.count('models.list')).toBe(2)
    seedConversationsForTest({ activeId: null })
    await flushPromises()
    expect(gw.count('models.list')).toBe(3)
  })

  it('back on the chat tab, up to 4 times 500 ms apart until one load succeeds', async () => {
    await menu()
    gw.failures.set('models.list', 'backend unreachable: connection refused')
    openTab('cron')
    await nextTick()
    openTab('chat')
    await flushPromises()
    expect(gw.count('models.list')).toBe(2)
    await vi.advanceTimersByTimeAsync(499)
    expect(gw.count('models.list')).toBe(2)
    await vi.advanceTimersByTimeAsync(1)
    expect(gw.count('models.list')).toBe(3)
    gw.failures.delete('models.list')
    await vi.advanceTimersByTimeAsync(500)
    expect(gw.count('models.list')).toBe(4)
    await vi.advanceTimersByTimeAsync(5_000)
    expect(gw.count('models.list')).toBe(4)

    // Failing every time: four loads, then it stops.
    gw.failures.set('models.list', 'backend unreachable: connection refused')
    openTab('cron')
    await nextTick()
    openTab('chat')
    await vi.advanceTimersByTimeAsync(5_000)
    expect(gw.count('models.list')).toBe(8)
  })
})

describe('the account model refresh', () => {
  it('runs for the first menu after start-up or sign-out only, showing that it runs', async () => {
    setAccountModelsRefreshed(false)
    gw.hold('refresh_account_models')
    const w = await menu()
    expect(w.find('[data-testid="model-menu-syncing"]').text()).toBe('Syncing account models…')
    gw.release('refresh_account_models', true)
    await flushPromises()
    expect(w.find('[data-testid="model-menu-syncing"]').exists()).toBe(false)
    expect(gw.count('models.list')).toBe(2) // loaded again: the gateway read the new models
    w.unmount()
    wrapper = null
    await menu()
    expect(gw.count('refresh_account_models')).toBe(1)
  })
})
