// @vitest-environment happy-dom
// The Models page as drawn, on a scripted gateway: the current selection, the catalogue's rows
// and their actions, found by the test ids the window tests use.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { fakeGateway, type FakeAnswers } from '@/bridge/gateway.fixtures'
import { configReply, refused } from '@/config/config.fixtures'

let gateway = fakeGateway({})
vi.mock('@/bridge', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => gateway.invoke(cmd as never, args as never) }))

const { default: ModelsPage } = await import('./ModelsPage.vue')

let page: VueWrapper | null = null
afterEach(() => {
  page?.unmount()
  page = null
  vi.useRealTimers()
})

const catalogue = {
  models: [
    { id: 'glm-5', name: 'GLM 5', provider: 'velmora', reasoning: true, contextWindow: 200000 },
    { id: 'glm-air', name: 'GLM Air', provider: 'velmora' },
  ],
}
const config = configReply({
  models: { providers: { velmora: { models: [{ id: 'glm-5', input: ['image'] }, { id: 'glm-air' }] } } },
  agents: { defaults: { model: { primary: 'velmora/glm-5', fallbacks: ['velmora/glm-air'] }, thinkingDefault: 'low' } },
})

async function show(answers: FakeAnswers): Promise<VueWrapper> {
  gateway = fakeGateway({ 'models.list': catalogue, 'config.get': config, ...answers })
  page = mount(ModelsPage, { attachTo: document.body })
  await flushPromises()
  return page
}

const byId = (w: VueWrapper, id: string) => w.find(`[data-testid="${id}"]`)
const row = (w: VueWrapper, ref: string) => w.get(`[data-testid="models-row-${ref}"]`)

describe('the Models page', () => {
  it('shows the selection and a row per model with the actions its place allows', async () => {
    const w = await show({})
    expect(byId(w, 'models-current-default').text()).toBe('glm-5')
    expect(byId(w, 'models-current-default').attributes('title')).toBe('velmora/glm-5')
    expect(byId(w, 'models-current-image').text()).toBe('—')
    expect(byId(w, 'models-fallbacks').text()).toContain('glm-air')
    expect(byId(w, 'models-thinking-low').attributes('aria-pressed')).toBe('true')
    expect(byId(w, 'models-count').text()).toBe('2 total')

    const glm5 = row(w, 'velmora/glm-5')
    expect(glm5.text()).toContain('GLM 5')
    expect(glm5.text()).toContain('reasoning')
    expect(glm5.text()).toContain('Vision')
    expect(glm5.text()).toContain('velmora/glm-5 · 200k ctx')
    expect(glm5.find('[data-testid="models-default-badge"]').exists()).toBe(true)
    expect(glm5.find('[data-testid="models-add-fallback"]').exists()).toBe(false)
    const air = row(w, 'velmora/glm-air')
    expect(air.find('[data-testid="models-set-default"]').exists()).toBe(true)
    expect(air.find('[data-testid="models-add-fallback"]').exists()).toBe(false) // already a fallback
    expect(air.find('[data-testid="models-add-image-fallback"]').exists()).toBe(true)
  })

  it('disables every action while a change runs, and shows a refusal under "Update failed."', async () => {
    vi.useFakeTimers()
    let reject: (e: unknown) => void = () => {}
    const w = await show({ 'config.apply': () => new Promise((_, no) => (reject = no)) })
    await row(w, 'velmora/glm-air').get('[data-testid="models-set-default"]').trigger('click')
    await flushPromises()
    const buttons = w.findAll('[data-testid^="models-set-"], [data-testid^="models-thinking-"]')
    expect(buttons.length).toBeGreaterThan(0)
    expect(buttons.every((b) => b.attributes('disabled') !== undefined)).toBe(true)

    reject(refused('UNAVAILABLE', 'rate limit exceeded for config.apply; retry after 42s'))
    await vi.runAllTimersAsync()
    await flushPromises()
    const error = byId(w, 'models-error').text()
    expect(error).toContain('Update failed.')
    expect(error).toContain('rate limit exceeded for config.apply; retry after 42s')
    expect(error).not.toContain('{')
    expect(byId(w, 'models-thinking-off').attributes('disabled')).toBeUndefined()
  })

  it('names the model service in the hint of an empty catalogue, and says when the gateway cannot be read', async () => {
    const empty = await show({ 'models.list': { models: [] } })
    expect(byId(empty, 'models-empty').text()).toContain('The gateway reported no models.')
    empty.unmount()
    page = null
    const failed = await show({ 'models.list': () => Promise.reject(refused('UNAVAILABLE', 'gateway not connected')) })
    expect(byId(failed, 'models-load-error').text()).toContain("Couldn't load models.")
    expect(byId(failed, 'models-load-error').text()).toContain('gateway not connected')
  })
})
