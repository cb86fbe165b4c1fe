// @vitest-environment happy-dom
// The agents page as drawn, on a scripted gateway: the new-agent form, the rows with their
// files, rename and delete, found by the test ids the window tests use.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import type { GatewayAgent } from '@/bridge/gatewayMethodMap'
import { refused } from '@/config/config.fixtures'
import { agentsGateway, type GatewaySetup } from '@/testing/agentsGateway'

let gateway = agentsGateway()
vi.mock('@/bridge', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => gateway.invoke(cmd as never, args as never) }))

const { default: AgentsPage } = await import('./AgentsPage.vue')

let page: VueWrapper | null = null
afterEach(() => {
  page?.unmount()
  page = null
  vi.useRealTimers()
})

const main: GatewayAgent = { id: 'main', name: 'Main', identity: { name: 'Main', emoji: '🦞', theme: 'the lobster' } }
const writer: GatewayAgent = { id: 'writer', name: 'Writer' }

async function show(setup: GatewaySetup = {}): Promise<VueWrapper> {
  page?.unmount()
  vi.useFakeTimers()
  gateway = agentsGateway({ agents: [main, writer], files: { main: { 'SOUL.md': 'Be kind.' } }, ...setup })
  page = mount(AgentsPage, { attachTo: document.body })
  await settle()
  return page
}

async function settle(): Promise<void> {
  await vi.runAllTimersAsync()
  await flushPromises()
}

const byId = (w: VueWrapper, id: string) => w.find(`[data-testid="${id}"]`)
const inRow = (w: VueWrapper, id: string, what: string) => w.get(`[data-testid="agent-row-${id}"] [data-testid="${what}"]`)
const rows = (w: VueWrapper) => w.findAll('[data-testid^="agent-row-"]').map((r) => r.attributes('data-testid'))

describe('the agents page', () => {
  it('lists the agents with the default expanded, its theme and its files', async () => {
    const w = await show()
    expect(rows(w)).toEqual(['agent-row-main', 'agent-row-writer'])
    const row = w.get('[data-testid="agent-row-main"]')
    expect(row.text()).toContain('agent: main')
    expect(row.text()).toContain('Default')
    expect(row.text()).toContain('the lobster')
    expect((byId(w, 'agent-file-SOUL.md').element as HTMLTextAreaElement).value).toBe('Be kind.')
    expect(byId(w, 'agent-file-state-USER.md').text()).toBe('Not created')
    expect(byId(w, 'agent-file-USER.md').attributes('placeholder')).toBe("USER.md hasn't been created yet — write it here.")
    expect(w.text()).toContain("Saving a persona file applies it to the agent's workspace (operator.admin).")
    expect(byId(w, 'agent-row-writer').find('[data-testid="agent-file-SOUL.md"]').exists()).toBe(false)
  })

  it('edits a file: "Unsaved" and the count until saved; a failed save keeps the text', async () => {
    let fail = true
    const w = await show({
      over: { 'agents.files.set': () => (fail ? Promise.reject(refused('INVALID_REQUEST', 'disk full')) : { ok: true }) },
    })
    const save = byId(w, 'agent-file-save-SOUL.md')
    expect(save.attributes('disabled')).toBeDefined()
    await byId(w, 'agent-file-SOUL.md').setValue('Be kinder.')
    expect(byId(w, 'agent-file-state-SOUL.md').text()).toBe('Unsaved')
    expect(inRow(w, 'main', 'agent-expand').element.closest('li')?.textContent).toContain('1 unsaved')

    await save.trigger('click')
    await settle()
    expect(byId(w, 'agent-file-error-SOUL.md').text()).toBe('disk full')
    expect((byId(w, 'agent-file-SOUL.md').element as HTMLTextAreaElement).value).toBe('Be kinder.')
    expect(byId(w, 'agent-file-state-SOUL.md').text()).toBe('Unsaved')

    fail = false
    await save.trigger('click')
    await settle()
    expect(gateway.calls.filter((c) => c.method === 'agents.files.set').at(-1)?.params).toEqual({ agentId: 'main', name: 'SOUL.md', content: 'Be kinder.' })
    expect(byId(w, 'agent-file-state-SOUL.md').text()).toBe('')
    expect(byId(w, 'agent-file-error-SOUL.md').exists()).toBe(false)
  })

  it('creates an agent from the form and expands it', async () => {
    const w = await show()
    expect(byId(w, 'agents-create').attributes('disabled')).toBeDefined()
    await byId(w, 'agents-new-name').setValue('Poet')
    await byId(w, 'agents-create').trigger('click')
    await settle()
    expect(gateway.calls.find((c) => c.method === 'agents.update')?.params).toEqual({ agentId: 'poet', name: 'Poet' })
    expect(rows(w)).toEqual(['agent-row-main', 'agent-row-writer', 'agent-row-poet'])
    expect(byId(w, 'agent-row-poet').find('[data-testid="agent-file-SOUL.md"]').exists()).toBe(true)
    expect((byId(w, 'agents-new-name').element as HTMLInputElement).value).toBe('')
  })

  it('refuses a reserved name under the form and keeps it in the field', async () => {
    const w = await show()
    await byId(w, 'agents-new-name').setValue('ＭＡＩＮ')
    await byId(w, 'agents-new-name').trigger('submit')
    await settle()
    expect(byId(w, 'agents-form-error').text()).toBe('"ＭＡＩＮ" is a reserved name — pick a different one.')
    expect((byId(w, 'agents-new-name').element as HTMLInputElement).value).toBe('ＭＡＩＮ')
    expect(gateway.calls.map((c) => c.method)).not.toContain('agents.create')
  })

  it('renames in place: Rename opens the field, the same button saves', async () => {
    const w = await show()
    await inRow(w, 'writer', 'agent-rename').trigger('click')
    const input = inRow(w, 'writer', 'agent-rename-input')
    expect((input.element as HTMLInputElement).value).toBe('Writer')
    await input.setValue('Scribe')
    expect(inRow(w, 'writer', 'agent-rename').text()).toBe('Save')
    await inRow(w, 'writer', 'agent-rename').trigger('click')
    await settle()
    expect(gateway.calls.find((c) => c.method === 'agents.update')?.params).toEqual({ agentId: 'writer', name: 'Scribe' })
    expect(w.find('[data-testid="agent-rename-input"]').exists()).toBe(false)
    expect(byId(w, 'agent-row-writer').text()).toContain('Scribe')
  })

  it('keeps a rename field with typed text when Rename is pressed on another agent, and says why', async () => {
    const w = await show()
    await inRow(w, 'writer', 'agent-rename').trigger('click')
    await inRow(w, 'writer', 'agent-rename-input').setValue('Scribe')
    await inRow(w, 'main', 'agent-rename').trigger('click')
    expect(inRow(w, 'main', 'agent-rename-refused').text()).toBe('Save or cancel the rename of "Writer" first.')
    expect(byId(w, 'agent-row-main').find('[data-testid="agent-rename-input"]').exists()).toBe(false)
    expect((inRow(w, 'writer', 'agent-rename-input').element as HTMLInputElement).value).toBe('Scribe')

    await inRow(w, 'writer', 'agent-rename-cancel').trigger('click')
    expect(byId(w, 'agent-rename-refused').exists()).toBe(false)
  })

  it('deletes on the second click of the same button; the default agent cannot be deleted', async () => {
    const w = await show()
    const locked = inRow(w, 'main', 'agent-delete')
    expect(locked.attributes('disabled')).toBeDefined()
    expect(locked.attributes('title')).toBe("The default agent can't be deleted.")

    await inRow(w, 'writer', 'agent-delete').trigger('click')
    expect(inRow(w, 'writer', 'agent-delete').text()).toBe('Confirm?')
    expect(gateway.calls.map((c) => c.method)).not.toContain('agents.delete')
    await inRow(w, 'writer', 'agent-delete').trigger('click')
    await settle()
    expect(gateway.calls.find((c) => c.method === 'agents.delete')?.params).toEqual({ agentId: 'writer', deleteFiles: true })
    expect(rows(w)).toEqual(['agent-row-main'])
  })

  it('shows a failed delete above the list, and a list it cannot read', async () => {
    const w = await show({ over: { 'agents.delete': () => Promise.reject(refused('INVALID_REQUEST', '"main" cannot be deleted')) } })
    await inRow(w, 'writer', 'agent-delete').trigger('click')
    await inRow(w, 'writer', 'agent-delete').trigger('click')
    await settle()
    expect(byId(w, 'agents-error').text()).toBe('"main" cannot be deleted')

    const broken = await show({ over: { 'agents.list': () => Promise.reject(new Error('gateway not connected')) } })
    expect(byId(broken, 'agents-load-error').text()).toContain("Couldn't load persona.")
    expect(byId(broken, 'agents-load-error').text()).toContain('gateway not connected')
  })
})
