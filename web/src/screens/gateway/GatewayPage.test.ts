// @vitest-environment happy-dom
// The Gateway page as drawn, on a scripted shell: which cards show, the URL field's refusal,
// removal in two clicks, the switches while unknown, the logs and a failed pairing, found by the
// test ids the window tests use.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { gatewayStore, seedGatewayForTest } from '@/stores/gateway'
import { fakeShell, held, type ShellAnswers } from './gateway.fixtures'

let shell = fakeShell()
vi.mock('@/bridge', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => shell.invoke(cmd as never, args as never) }))

const { default: GatewayPage } = await import('./GatewayPage.vue')

let page: VueWrapper | null = null
beforeEach(() => {
  seedGatewayForTest({ connected: false, runtimeInstalled: false })
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  page?.unmount()
  page = null
  vi.restoreAllMocks()
})

async function show(answers: ShellAnswers = {}, keepShell = false): Promise<VueWrapper> {
  if (!keepShell) shell = fakeShell(answers)
  page = mount(GatewayPage, { attachTo: document.body })
  await flushPromises()
  return page
}

function leave(): void {
  page?.unmount()
  page = null
}

const byId = (w: VueWrapper, id: string) => w.find(`[data-testid="${id}"]`)
const unreachable = { state: 'unreachable', url: 'ws://127.0.0.1:18789', error: 'connection refused' }

describe('the Gateway page', () => {
  it('shows a running local gateway with its controls, the pairing and the device id', async () => {
    const w = await show()
    expect(w.attributes('data-testid')).toBe('settings-page-gateway')
    expect((byId(w, 'gateway-url-input').element as HTMLInputElement).value).toBe('ws://127.0.0.1:18789')
    expect(byId(w, 'gateway-url-reset').exists()).toBe(false)
    expect(byId(w, 'gateway-url-apply').attributes('disabled')).toBeDefined()
    const reach = byId(w, 'gateway-reachability')
    expect([reach.get('.vel-badge').text(), reach.get('.gw__reach-text').text()]).toEqual(['Reachable', 'paired · protocol v3 · studio'])
    expect(byId(w, 'gateway-local-state').text()).toBe('Running')
    expect(['gateway-stop', 'gateway-restart', 'gateway-start'].map((id) => byId(w, id).exists())).toEqual([true, true, false])
    expect(byId(w, 'gateway-setup-card').exists()).toBe(false)
    expect(byId(w, 'gateway-agent-memory').attributes('disabled')).toBeUndefined()
    expect(byId(w, 'gateway-pairing-badge').text()).toBe('Connected')
    expect(byId(w, 'gateway-unpair').exists()).toBe(true)
    expect(byId(w, 'gateway-device-id').text()).toBe('device-1')
    expect(gatewayStore).toEqual({ connected: true, runtimeInstalled: true })
  })

  it.each([
    ['the default local address with nothing installed and nothing listening', 'ws://127.0.0.1:18789', true],
    ['a LAN address', 'ws://192.168.1.20:18789', false],
  ])('for %s the setup card shows: %s', async (_, url, setup) => {
    const w = await show({ gateway_url: url, probe_gateway_url: unreachable, gateway_runtime_status: { installed: false, running: false } })
    expect(byId(w, 'gateway-local-card').exists()).toBe(false)
    expect(byId(w, 'gateway-setup-card').exists()).toBe(setup)
  })

  it('the setup card sends the user to OpenClaw’s installation page', async () => {
    const w = await show({ probe_gateway_url: unreachable, gateway_runtime_status: { installed: false, running: false }, open_url: null })
    const card = byId(w, 'gateway-setup-card')
    expect(card.text()).toContain('Nothing is listening on ws://127.0.0.1:18789.')
    expect(card.text()).not.toMatch(/Windows|PowerShell|Recommended/)
    await card.get('[data-testid="gateway-install-link"]').trigger('click')
    expect(shell.calls.at(-1)).toEqual({ cmd: 'open_url', args: { url: 'https://docs.openclaw.ai/install' } })
  })

  it('keeps a refused URL in the field with the message under it', async () => {
    const w = await show()
    await byId(w, 'gateway-url-input').setValue('https://x')
    expect(byId(w, 'gateway-url-reset').exists()).toBe(true)
    await byId(w, 'gateway-url-apply').trigger('click')
    await flushPromises()
    expect(byId(w, 'gateway-url-error').text()).toBe('Enter a WebSocket URL (e.g. ws://localhost:18789).')
    expect((byId(w, 'gateway-url-input').element as HTMLInputElement).value).toBe('https://x')
    expect(shell.sent()).not.toContain('set_gateway_url')
    await byId(w, 'gateway-url-reset').trigger('click')
    expect((byId(w, 'gateway-url-input').element as HTMLInputElement).value).toBe('ws://127.0.0.1:18789')
    expect(byId(w, 'gateway-url-error').exists()).toBe(false)
  })

  it('arms Remove on the first click; leaving and coming back disarms it', async () => {
    let w = await show()
    await byId(w, 'gateway-remove').trigger('click')
    expect(byId(w, 'gateway-remove').text()).toBe('Confirm remove')
    expect(shell.sent()).not.toContain('uninstall_local_gateway')
    leave()
    w = await show({}, true)
    expect(byId(w, 'gateway-remove').text()).toBe('Remove')
    expect(shell.sent()).not.toContain('uninstall_local_gateway')
  })

  const outdated = { managed: true, current: '2026.6.0', baseline: '2026.7.1', outdated: true }
  const stopped = { installed: true, running: false }
  it.each<[string, ShellAnswers, string, string]>([
    ['an upgrade', { gateway_runtime_upgrade_status: outdated }, 'upgrade_gateway_runtime', 'gateway-upgrade'],
    ['a start', { gateway_runtime_status: stopped }, 'gateway_start', 'gateway-start'],
    ['a stop', {}, 'gateway_stop', 'gateway-stop'],
    ['a restart', {}, 'gateway_restart', 'gateway-restart'],
  ])('disables Remove while %s runs', async (_, answers, cmd, button) => {
    const running = held()
    const w = await show({ ...answers, [cmd]: running.answer })
    expect(byId(w, 'gateway-remove').attributes('disabled')).toBeUndefined()
    await byId(w, button).trigger('click')
    await flushPromises()
    expect(byId(w, 'gateway-remove').attributes('disabled')).toBeDefined()
    running.resolve(null)
    await flushPromises()
    expect(byId(w, 'gateway-remove').attributes('disabled')).toBeUndefined()
  })

  it('keeps a switch disabled while its value is unknown', async () => {
    const memory = held<boolean>()
    const w = await show({ agent_memory: memory.answer })
    expect(byId(w, 'gateway-agent-memory').attributes('disabled')).toBeDefined()
    expect(byId(w, 'gateway-autostart').attributes('disabled')).toBeUndefined()
    memory.resolve(true)
    await flushPromises()
    expect(byId(w, 'gateway-agent-memory').attributes('aria-checked')).toBe('true')
    expect(byId(w, 'gateway-agent-memory').attributes('disabled')).toBeUndefined()
  })

  it('shows the logs, or that there are none yet', async () => {
    const w = await show({ gateway_logs: '' })
    await byId(w, 'gateway-view-logs').trigger('click')
    await flushPromises()
    expect(byId(w, 'gateway-logs').text()).toBe('No logs yet.')
    await byId(w, 'gateway-view-logs').trigger('click')
    expect(byId(w, 'gateway-logs').exists()).toBe(false)
  })

  it('keeps the code of a failed pairing in its field and says why', async () => {
    const w = await show({
      is_gateway_paired: false,
      gateway_status: { kind: 'disconnected' },
      probe_gateway_url: { state: 'reachable_needs_pairing', url: 'ws://127.0.0.1:18789', error: 'NOT_PAIRED' },
      pair_gateway: () => Promise.reject('bootstrap token expired'),
    })
    expect(byId(w, 'gateway-pairing-badge').text()).toBe('Not paired')
    expect(byId(w, 'gateway-pair').attributes('disabled')).toBeDefined()
    await byId(w, 'gateway-pair-code').setValue('  code-42 ')
    await byId(w, 'gateway-pair').trigger('click')
    await flushPromises()
    expect(shell.calls.find((c) => c.cmd === 'pair_gateway')?.args).toEqual({ bootstrapToken: 'code-42' })
    expect(byId(w, 'gateway-pair-error').findAll('span, strong').map((e) => e.text())).toEqual(['Pairing failed.', 'bootstrap token expired'])
    expect((byId(w, 'gateway-pair-code').element as HTMLInputElement).value).toBe('  code-42 ')
  })
})
