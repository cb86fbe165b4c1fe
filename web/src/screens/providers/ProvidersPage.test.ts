// @vitest-environment happy-dom
// The Providers page as drawn, on a scripted gateway: the rows with the provider in use, the
// delete confirmation and the edit form, found by the test ids the window tests use.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { fakeGateway, type FakeAnswers, type FakeCommands } from '@/bridge/gateway.fixtures'
import { configReply, inTurn, refused } from '@/config/config.fixtures'

let gateway = fakeGateway({})
vi.mock('@/bridge', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => gateway.invoke(cmd as never, args as never) }))

const { default: ProvidersPage } = await import('./ProvidersPage.vue')

let page: VueWrapper | null = null
afterEach(() => {
  page?.unmount()
  page = null
  vi.useRealTimers()
})

const config = configReply({
  models: {
    providers: {
      velmora: { baseUrl: 'https://models.example/v1', apiKey: '__OPENCLAW_REDACTED__', models: [{ id: 'a' }] },
      other: { baseUrl: 'http://127.0.0.1:11434/v1', models: ['m1'] },
    },
  },
  agents: { defaults: { model: 'velmora/a' } },
})

async function show(answers: FakeAnswers = {}, commands?: FakeCommands): Promise<VueWrapper> {
  gateway = fakeGateway({ 'config.get': config, 'config.apply': { ok: true }, ...answers }, commands)
  page = mount(ProvidersPage, { attachTo: document.body })
  await flushPromises()
  return page
}

const byId = (w: VueWrapper, id: string) => w.find(`[data-testid="${id}"]`)
const inRow = (w: VueWrapper, id: string, what: string) => w.find(`[data-testid="provider-row-${id}"] [data-testid="${what}"]`)

describe('the Providers page', () => {
  it('lists the providers with the one in use, which can be neither switched to nor deleted', async () => {
    const w = await show()
    expect(byId(w, 'providers-title').text()).toBe('Model providers')
    expect(byId(w, 'providers-count').text()).toBe('2 configured')
    expect(inRow(w, 'velmora', 'provider-in-use').text()).toBe('In use')
    expect(inRow(w, 'velmora', 'provider-key-state').text()).toBe('API key set')
    expect(inRow(w, 'velmora', 'provider-default-model').text()).toContain('velmora/a')
    expect(inRow(w, 'velmora', 'provider-switch').exists()).toBe(false)
    expect(inRow(w, 'velmora', 'provider-delete').exists()).toBe(false)
    expect(inRow(w, 'other', 'provider-in-use').exists()).toBe(false)
    expect(inRow(w, 'other', 'provider-key-state').text()).toBe('No API key')
    expect(inRow(w, 'other', 'provider-switch').exists()).toBe(true)
  })

  it('deletes only after the confirmation; Cancel writes nothing', async () => {
    vi.useFakeTimers()
    const w = await show()
    await inRow(w, 'other', 'provider-delete').trigger('click')
    const dialog = () => document.querySelector('[data-testid="provider-delete-dialog"]')
    expect(dialog()?.textContent).toContain('Delete provider "other"?')
    ;(document.querySelector('[data-testid="provider-delete-cancel"]') as HTMLElement).click()
    await flushPromises()
    expect(dialog()).toBeNull()
    expect(gateway.calls.map((c) => c.method)).toEqual(['config.get'])

    await inRow(w, 'other', 'provider-delete').trigger('click')
    ;(document.querySelector('[data-testid="provider-delete-confirm"]') as HTMLElement).click()
    await vi.runAllTimersAsync()
    await flushPromises()
    const raw = (gateway.calls.find((c) => c.method === 'config.apply')?.params as { raw: string }).raw
    expect(Object.keys(JSON.parse(raw).models.providers)).toEqual(['velmora'])
    expect(dialog()).toBeNull()
  })

  it('edits in a form under the row whose key field is a blank password field', async () => {
    const w = await show()
    await inRow(w, 'velmora', 'provider-edit').trigger('click')
    const form = w.get('[data-testid="provider-row-velmora"] [data-testid="provider-form"]')
    const key = form.get('[data-testid="provider-form-apiKey"]').element as HTMLInputElement
    expect([key.type, key.value, key.placeholder]).toEqual(['password', '', 'Leave blank to keep the current key'])
    expect((form.get('[data-testid="provider-form-models"]').element as HTMLTextAreaElement).value).toBe('a')
    await form.get('[data-testid="provider-form-cancel"]').trigger('click')
    expect(byId(w, 'provider-form').exists()).toBe(false)
  })

  it('keeps a form with typed text when Edit is pressed on another provider, and says why', async () => {
    const w = await show()
    await inRow(w, 'velmora', 'provider-edit').trigger('click')
    await inRow(w, 'velmora', 'provider-form-baseUrl').setValue('https://typed.example/v1')
    await inRow(w, 'other', 'provider-edit').trigger('click')
    expect(inRow(w, 'other', 'provider-edit-refused').text()).toBe('Save or cancel your changes to "velmora" first.')
    expect(inRow(w, 'other', 'provider-form').exists()).toBe(false)
    expect((inRow(w, 'velmora', 'provider-form-baseUrl').element as HTMLInputElement).value).toBe('https://typed.example/v1')
  })

  it('says a sync was saved but not reloaded, shows no "Synced" until Reload brings the list back', async () => {
    vi.useFakeTimers()
    const profile = { api_keys: [{ key: 'sk', status: 1 }] }
    const built = { baseUrl: 'https://models.example/v1', apiKey: 'sk', models: [{ id: 'a' }] }
    const w = await show({ 'config.get': inTurn(config, config, refused('UNAVAILABLE', 'gateway restarting'), config) }, (cmd) => {
      if (cmd === 'account_profile') return profile
      if (cmd === 'build_velmora_provider') return built
      throw new Error(`unexpected ${cmd}`)
    })
    await byId(w, 'providers-sync').trigger('click')
    await vi.runAllTimersAsync()
    await flushPromises()
    expect(byId(w, 'providers-reload-error').text()).toContain('Saved, but the list could not be reloaded: gateway restarting')
    expect(byId(w, 'providers-sync-ok').exists()).toBe(false)
    expect(inRow(w, 'velmora', 'provider-edit').attributes('disabled')).toBeDefined()

    await byId(w, 'providers-reload').trigger('click')
    await flushPromises()
    expect(byId(w, 'providers-reload-error').exists()).toBe(false)
    expect(byId(w, 'providers-sync-ok').exists()).toBe(true)
    expect(inRow(w, 'velmora', 'provider-edit').attributes('disabled')).toBeUndefined()
  })
})
