// @vitest-environment happy-dom
// The Status page as drawn, on a scripted shell: the gateway, runtime and agent cards of a
// connected gateway, the other probe answers, the About values and a diagnostics run, found by the
// test ids the window tests use.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FakeAnswers } from '@/bridge/gateway.fixtures'
import type { StatusReply } from '@/bridge/gatewayMethodMap'
import type { GatewayProbe } from '@/bridge/records'
import { configReply } from '@/config/config.fixtures'
import { seedGatewayForTest, setGatewayConnected } from '@/stores/gateway'
import { seedSignInForTest } from '@/stores/signIn'
import { CONNECTED, failing, fakeShell, type CommandAnswers } from './status.fixtures'

let shell = fakeShell({})
vi.mock('@/bridge', () => ({
  invoke: (cmd: string, args?: Record<string, unknown>) => shell.invoke(cmd as never, args as never),
  appVersion: () => Promise.resolve('0.6.48'),
}))

const { default: StatusPage } = await import('./StatusPage.vue')

let page: VueWrapper | null = null
beforeEach(() => {
  seedSignInForTest({ user: { displayName: 'Ann', expiresAt: null } })
  Object.defineProperty(document, 'execCommand', { value: () => true, configurable: true })
})
afterEach(() => {
  page?.unmount()
  page = null
  seedSignInForTest({ user: null })
  seedGatewayForTest({ connected: false })
  Reflect.deleteProperty(document, 'execCommand')
})

const summary: StatusReply = {
  runtimeVersion: '2026.5.1',
  heartbeat: { defaultAgentId: 'main' },
  eventLoop: { degraded: false, utilization: 0.12, delayP99Ms: 8.4 },
  channelSummary: ['telegram: ok', 'discord: ok'],
  sessions: {
    count: 3,
    defaults: { model: 'p/summary' },
    byAgent: [
      { agentId: 'main', count: 2, recent: [{ age: 120_000 }] },
      { agentId: 'writer', count: 1, recent: [{ configuredModel: 'p/w', age: 7_200_000 }] },
    ],
  },
}
const config = configReply({ agents: { defaults: { model: 'velmora/glm-5' } } })

async function show(gateway: FakeAnswers = {}, commands: CommandAnswers = {}): Promise<VueWrapper> {
  shell = fakeShell({ status: summary, 'config.get': config, ...gateway }, commands)
  page = mount(StatusPage, { attachTo: document.body })
  await flushPromises()
  return page
}

const byId = (w: VueWrapper, id: string) => w.find(`[data-testid="${id}"]`)
const textOf = (w: VueWrapper, id: string) => byId(w, id).text()

describe('the Status page', () => {
  it('draws a connected gateway: its card, the runtime, the agents and the runtime version', async () => {
    const w = await show()
    expect(byId(w, 'settings-page-status').exists()).toBe(true)
    expect(textOf(w, 'status-badge')).toBe('Connected')
    expect(byId(w, 'status-badge').classes()).toContain('vel-badge--success')
    expect(textOf(w, 'status-url')).toBe('ws://127.0.0.1:18789')
    expect(textOf(w, 'status-server')).toBe('studio')
    expect(textOf(w, 'status-protocol')).toBe('v3')
    expect(textOf(w, 'status-pairing')).toBe('Paired')
    expect(byId(w, 'status-detail').exists()).toBe(false)

    const health = byId(w, 'status-health')
    expect(health.find('.vel-badge--success').text()).toBe('Healthy')
    expect(textOf(w, 'status-load')).toBe('load 12% · p99 8ms')
    expect(textOf(w, 'status-sessions')).toBe('3')
    expect(textOf(w, 'status-default-model')).toBe('velmora/glm-5')
    expect(textOf(w, 'status-channels')).toBe('telegram: ok, discord: ok')

    expect(textOf(w, 'status-agent-count')).toBe('2 agents')
    const cells = (r: { element: Element }) => [...r.element.children].map((c) => c.textContent?.trim().replace(/\s+/g, ' '))
    expect(w.findAll('[data-testid="status-agent-row"]').map(cells)).toEqual([
      ['main default', 'velmora/glm-5', '2 sessions', '2m ago'],
      ['writer', 'p/w', '1 session', '2h ago'],
    ])
    expect(textOf(w, 'status-runtime-version')).toBe('Runtime version 2026.5.1.')
    expect(byId(w, 'status-error').exists()).toBe(false)

    expect(textOf(w, 'about-product')).toBe('Velmora Desktop v0.6.48')
    expect(textOf(w, 'about-core')).toBe('1.4.0')
    expect(textOf(w, 'about-platform')).toBe('linux')
    expect(textOf(w, 'about-update-check')).toBe('Check for updates')
  })

  it.each<[string, GatewayProbe, string]>([
    ['pairing required', { state: 'reachable_needs_pairing', url: 'ws://gw:18789', error: 'NOT_PAIRED' }, 'Pairing required'],
    ['unreachable', { state: 'unreachable', url: 'ws://gw:18789', error: 'connection refused' }, 'Unreachable'],
  ])('draws a gateway that is %s with its detail and no runtime', async (_, probe, badge) => {
    const w = await show({}, { probe_gateway_url: probe })
    expect(textOf(w, 'status-badge')).toBe(badge)
    expect(byId(w, 'status-badge').classes()).toContain('vel-badge--warn')
    expect(textOf(w, 'status-url')).toBe('ws://gw:18789')
    expect(textOf(w, 'status-detail')).toBe(probe.state === 'connected' ? '' : probe.error)
    for (const id of ['status-server', 'status-runtime', 'status-agents', 'status-runtime-version']) expect(byId(w, id).exists()).toBe(false)
    expect(shell.calls).toEqual([])
  })

  it('shows the gateway once the program’s status poll finds it connected, and stops listening when left', async () => {
    let probe: GatewayProbe = { state: 'unreachable', url: 'ws://127.0.0.1:18789', error: 'Connection refused' }
    const w = await show({}, { probe_gateway_url: () => probe })
    expect(textOf(w, 'status-badge')).toBe('Unreachable')
    probe = CONNECTED
    setGatewayConnected(true)
    await flushPromises()
    expect(textOf(w, 'status-badge')).toBe('Connected')
    expect(textOf(w, 'status-runtime-version')).toBe('Runtime version 2026.5.1.')

    w.unmount()
    page = null
    const sent = shell.sent.length
    setGatewayConnected(false)
    await flushPromises()
    expect(shell.sent.length).toBe(sent)
  })

  it('says when a connected gateway gives no summary', async () => {
    const w = await show({ status: failing('backend error') })
    expect(byId(w, 'status-no-summary').text()).toBe('Connected, but the gateway returned no runtime summary.')
    expect(byId(w, 'status-agents').exists()).toBe(false)
    expect(textOf(w, 'status-runtime-version')).toBe('Runtime version —.')
  })

  it('shows "Checking gateway…" and a busy refresh button during the first probe, and a failed probe as the failure', async () => {
    let answer: (value: unknown) => void = () => {}
    let fail: (reason: unknown) => void = () => {}
    const w = await show({}, { probe_gateway_url: () => new Promise((resolve, reject) => ((answer = resolve), (fail = reject))) })
    expect(textOf(w, 'status-checking')).toBe('Checking gateway…')
    const refresh = byId(w, 'status-refresh')
    expect(refresh.attributes('disabled')).toBeDefined()
    expect(refresh.find('svg').classes()).toContain('vel-spin')

    fail('core: probe timed out')
    await flushPromises()
    expect(textOf(w, 'status-error')).toContain('Status check failed.')
    expect(byId(w, 'status-badge').exists()).toBe(false)
    expect(byId(w, 'status-checking').exists()).toBe(false)
    expect(refresh.attributes('disabled')).toBeUndefined()

    await refresh.trigger('click')
    expect(byId(w, 'status-checking').exists()).toBe(false) // only the first probe says so
    answer({ state: 'unreachable', url: 'ws://gw', error: 'refused' })
    await flushPromises()
    expect(byId(w, 'status-error').exists()).toBe(false)
    expect(textOf(w, 'status-badge')).toBe('Unreachable')
  })

  it('runs the checks, marks each with its badge, and copies the report', async () => {
    const w = await show({}, { account_profile: failing('account service unreachable') })
    expect(byId(w, 'diag-copy').exists()).toBe(false)
    await byId(w, 'diag-run').trigger('click')
    await flushPromises()
    const row = (id: string) => byId(w, `diag-check-${id}`)
    expect(['signedIn', 'gateway', 'config', 'account'].map((id) => row(id).find('[data-testid="diag-check-badge"]').text())).toEqual([
      'OK',
      'OK',
      'OK',
      '!',
    ])
    expect(row('signedIn').text()).toContain('Signed in')
    expect(row('signedIn').text()).toContain('Ann')
    expect(row('account').text()).toContain('Account reachable')
    expect(row('account').text()).toContain('account service unreachable')
    expect(textOf(w, 'diag-report')).toContain('Velmora Desktop v0.6.48 · core 1.4.0 · linux')
    expect(textOf(w, 'diag-report')).toContain('Account: account service unreachable')

    await byId(w, 'diag-copy').trigger('click')
    await flushPromises()
    expect(textOf(w, 'diag-copy')).toBe('Copied')
  })
})
