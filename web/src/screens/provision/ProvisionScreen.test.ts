// @vitest-environment happy-dom
// The first-run screen as drawn, with the bridge replaced by a scripted one: the waiting view of a
// slow connection attempt, and the failure view of a setup.
import { mount, flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'

let connect: () => Promise<unknown> = () => new Promise(() => undefined)
const answers: Record<string, () => Promise<unknown>> = {
  probe_gateway_url: async () => ({ state: 'unreachable', url: 'ws://127.0.0.1:18789', error: 'refused' }),
  gateway_runtime_status: async () => ({ installed: true, running: false }),
  connect_gateway: () => connect(),
  provision_local_gateway: async () => Promise.reject('Gateway request timed out'),
}
vi.mock('@/bridge', () => ({
  invoke: vi.fn((cmd: string) => (answers[cmd] ? answers[cmd]() : Promise.reject(`Command ${cmd} not found`))),
  listen: vi.fn(async () => () => undefined),
  drawn: vi.fn(),
}))

const { default: ProvisionScreen } = await import('./ProvisionScreen.vue')
const { routeStore, navigate } = await import('@/stores/route')

beforeEach(() => {
  vi.useFakeTimers()
  navigate('provision')
})
afterEach(() => vi.useRealTimers())

it('a slow start shows its seconds from 3 s and the way out from 35 s, then the dashboard', async () => {
  let connected: (v: unknown) => void = () => undefined
  connect = () => new Promise((resolve) => (connected = resolve))
  const screen = mount(ProvisionScreen)
  await flushPromises()
  const starting = () => screen.find('[data-testid="provision-starting"]')
  expect(starting().exists()).toBe(true)
  expect(starting().text()).toBe('Starting…')

  await vi.advanceTimersByTimeAsync(3000)
  expect(starting().text()).toBe('Starting… · 3s')
  expect(screen.find('[data-testid="provision-stuck"]').exists()).toBe(false)
  await vi.advanceTimersByTimeAsync(32_000)
  expect(starting().text()).toBe('Starting… · 35s')
  expect(screen.find('[data-testid="provision-stuck"]').text()).toContain("I'll connect my own gateway")

  connected({ kind: 'connected' })
  await flushPromises()
  expect(routeStore.current).toBe('dashboard')
  screen.unmount()
})

it('a failed setup shows the failure in words of the failure table, with Try again and Force repair', async () => {
  connect = async () => ({ kind: 'disconnected' })
  answers.gateway_runtime_status = async () => ({ installed: false, running: false })
  const screen = mount(ProvisionScreen)
  await flushPromises()
  expect(screen.find('[data-testid="provision-title"]').text()).toBe('Set up your local gateway')
  expect(screen.findAll('[data-testid="provision-steps"] li')).toHaveLength(4)
  expect(screen.find('[data-testid="provision-repair"]').exists()).toBe(false)

  await screen.find('[data-testid="provision-setup"]').trigger('click')
  await flushPromises()
  const error = screen.find('[data-testid="provision-error"]').text()
  expect(error).toContain("Setup didn't finish")
  expect(error).not.toContain('Gateway request timed out') // shown as the table's text
  expect(screen.find('[data-testid="provision-setup"]').text()).toBe('Try again')
  expect(screen.find('[data-testid="provision-repair"]').exists()).toBe(true)
  expect(routeStore.current).toBe('provision')
  screen.unmount()
})
