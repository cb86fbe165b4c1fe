// @vitest-environment happy-dom
// The Skills page as drawn, on a scripted gateway: the rows with their badges and the search,
// and the dialog's switch, installers, key and save, found by the test ids the window tests use.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { fakeGateway, type FakeAnswers } from '@/bridge/gateway.fixtures'
import type { SkillStatus } from '@/bridge/gatewayMethodMap'

let gateway = fakeGateway({})
vi.mock('@/bridge', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => gateway.invoke(cmd as never, args as never) }))

const { default: SkillsPage } = await import('./SkillsPage.vue')

let page: VueWrapper | null = null
afterEach(() => {
  page?.unmount()
  page = null
})

const gemini: SkillStatus = {
  name: 'gemini',
  skillKey: 'gemini',
  description: 'Ask Gemini',
  emoji: '♊️',
  source: 'openclaw-workspace',
  eligible: false,
  primaryEnv: 'GEMINI_API_KEY',
  requirements: { env: ['GEMINI_API_KEY'] },
  missing: { bins: ['gemini'], anyBins: ['uvx'], env: ['GEMINI_API_KEY'] },
  install: [{ id: 'node-0', kind: 'node', label: 'Install @google/gemini-cli (npm)' }],
  homepage: 'https://example.org/gemini',
}
const weather: SkillStatus = { name: 'weather', skillKey: 'weather', source: 'openclaw-bundled', bundled: true, eligible: true }
const notes: SkillStatus = { name: 'notes', skillKey: 'notes', disabled: true, eligible: false }

async function show(answers: FakeAnswers = {}, skills: SkillStatus[] = [gemini, weather, notes]): Promise<VueWrapper> {
  gateway = fakeGateway({ 'skills.status': { skills }, 'skills.update': { ok: true }, 'skills.install': { ok: true }, ...answers })
  page = mount(SkillsPage, { attachTo: document.body })
  await flushPromises()
  return page
}

const byId = (w: VueWrapper, id: string) => w.find(`[data-testid="${id}"]`)
const rowNames = (w: VueWrapper) => w.findAll('[data-testid^="skill-row-"]').map((r) => r.attributes('data-testid'))

async function openDialog(w: VueWrapper, name: string): Promise<void> {
  await w.get(`[data-testid="skill-row-${name}"]`).trigger('click')
  await flushPromises()
}

describe('the Skills page', () => {
  it('lists the skills with their badges and the summary, and searches them', async () => {
    const w = await show()
    expect(byId(w, 'page-skills').exists()).toBe(true)
    expect(byId(w, 'skills-summary').text()).toBe('3 total · 1 ready · 1 off')
    expect(rowNames(w)).toEqual(['skill-row-gemini', 'skill-row-weather', 'skill-row-notes'])
    const badges = w.findAll('[data-testid^="skill-row-"] [data-testid="skill-badge"]').map((b) => b.text())
    expect(badges).toEqual(['Needs setup', 'Ready', 'Disabled'])
    expect(byId(w, 'skill-row-gemini').text()).toContain('needs: gemini, uvx')

    const search = w.get('[data-testid="skills-search"]')
    await search.setValue('Bundled')
    expect(rowNames(w)).toEqual(['skill-row-weather'])
    await search.setValue('uvx')
    expect(rowNames(w)).toEqual(['skill-row-gemini'])
    await search.setValue('docker')
    expect(rowNames(w)).toEqual([])
    expect(w.text()).toContain('No skills match.')
    // the page reads the list and nothing else (never the gateway's binaries)
    expect(gateway.calls.map((c) => c.method)).toEqual(['skills.status'])
  })

  it('says why the list could not be read', async () => {
    const w = await show({ 'skills.status': () => Promise.reject(new Error('gateway not connected')) })
    expect(byId(w, 'skills-load-error').text()).toContain("Couldn't load skills.")
    expect(byId(w, 'skills-load-error').text()).toContain('gateway not connected')
    expect(byId(w, 'skills-summary').exists()).toBe(false)
  })

  it.each<[string, string, boolean, SkillStatus]>([
    ['a disabled skill', 'Ready', true, notes],
    ['an enabled one', 'Disabled', false, weather],
  ])('the switch of %s reads %s and sends enabled: %s', async (_, label, enabled, skill) => {
    const w = await show({}, [skill])
    await openDialog(w, skill.name)
    const button = w.get('[data-testid="skill-dialog"] [data-testid="skill-switch"]')
    expect(button.text()).toBe(label)
    await button.trigger('click')
    await flushPromises()
    expect(gateway.calls.find((c) => c.method === 'skills.update')?.params).toEqual({ skillKey: skill.name, enabled })
  })

  it.each<[string, SkillStatus['install'], string[], string[], string | null]>([
    [
      'node, brew and npm',
      [
        { id: 'npm-2', kind: 'npm', label: 'npm i -g gemini' },
        { id: 'brew-1', kind: 'brew', label: 'Install gemini (brew)' },
        { id: 'node-0', kind: 'node', label: 'Install @google/gemini-cli (npm)' },
      ],
      ['Install @google/gemini-cli (npm)', 'Install via npm i -g gemini'],
      ['Install gemini (brew) — not available here'],
      null,
    ],
    ['brew only', [{ id: 'brew-1', kind: 'brew', label: 'Install gemini (brew)' }], [], ['Install gemini (brew) — not available here'], null],
    ['none', [], [], [], 'No automatic installer available — install gemini, uvx manually and refresh.'],
  ])('offers the installers of %s', async (_, install, buttons, unavailable, manual) => {
    const w = await show({}, [{ ...gemini, install }])
    await openDialog(w, 'gemini')
    const dialog = w.get('[data-testid="skill-dialog"]')
    expect(dialog.findAll('[data-testid^="skill-installer-"]').map((b) => b.text())).toEqual(buttons)
    expect(dialog.findAll('[data-testid="skill-brew-unavailable"]').map((l) => l.text())).toEqual(unavailable)
    expect(dialog.text().includes("Homebrew installers can't be run from this app")).toBe(unavailable.length > 0)
    expect(dialog.find('[data-testid="skill-install-manual"]').exists() ? dialog.get('[data-testid="skill-install-manual"]').text() : null).toBe(manual)
    expect(dialog.text()).not.toMatch(/windows/i)
  })

  it('shows a failed install as "Install failed: …" in the open dialog, and closes on Close', async () => {
    const w = await show({ 'skills.install': { ok: false, message: 'npm exited with code 1' } })
    await openDialog(w, 'gemini')
    await w.get('[data-testid="skill-installer-node-0"]').trigger('click')
    await flushPromises()
    expect(byId(w, 'skill-error').text()).toBe('Install failed: npm exited with code 1')
    expect(byId(w, 'skill-dialog').exists()).toBe(true)
    expect(gateway.calls.find((c) => c.method === 'skills.install')?.params).toEqual({ name: 'gemini', installId: 'node-0' })

    await w.get('[data-testid="skill-close"]').trigger('click')
    expect(byId(w, 'skill-dialog').exists()).toBe(false)
    await openDialog(w, 'gemini')
    expect(byId(w, 'skill-error').exists()).toBe(false)
  })

  it('takes the API key in a blank password field and clears it after a save', async () => {
    const w = await show()
    await openDialog(w, 'gemini')
    const key = w.get('[data-testid="skill-api-key"]')
    const input = key.element as HTMLInputElement
    expect([input.type, input.autocomplete, input.value]).toEqual(['password', 'off', ''])
    expect(w.get('[data-testid="skill-dialog"]').text()).toContain('Stored on the gateway as GEMINI_API_KEY.')
    await key.setValue(' sk-1 ')
    await w.get('[data-testid="skill-env-GEMINI_API_KEY"]').setValue('')
    await w.get('[data-testid="skill-save"]').trigger('click')
    await flushPromises()
    expect(gateway.calls.find((c) => c.method === 'skills.update')?.params).toEqual({ skillKey: 'gemini', apiKey: 'sk-1' })
    expect(input.value).toBe('')
    expect(byId(w, 'skill-saved').text()).toBe('Saved')
  })
})
