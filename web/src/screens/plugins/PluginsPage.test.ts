// @vitest-environment happy-dom
// The Plugins page as drawn, on a scripted shell: each row's state and switch, the install card,
// the failures above the cards and the restart note, found by the test ids the window tests use.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import type { PluginRecord } from '@/bridge/records'

type Answers = Record<string, (args: Record<string, unknown>) => unknown>
let answers: Answers = {}
let sent: { cmd: string; args: Record<string, unknown> }[] = []
vi.mock('@/bridge', () => ({
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    sent.push({ cmd, args })
    const answer = answers[cmd]
    if (!answer) throw new Error(`unexpected command ${cmd}`)
    return answer(args)
  },
}))

const { default: PluginsPage } = await import('./PluginsPage.vue')

let page: VueWrapper | null = null
afterEach(() => {
  page?.unmount()
  page = null
})

const record = (over: Partial<PluginRecord>): PluginRecord => ({
  id: 'x',
  name: null,
  version: null,
  source: null,
  origin: null,
  enabled: null,
  status: null,
  channelIds: null,
  ...over,
})
const plugins = [
  record({ id: 'dingtalk', name: 'DingTalk', version: '1.4.0', origin: 'global', enabled: true }),
  record({ id: 'feishu', version: '2026.7.1', origin: 'bundled', status: 'Loaded' }),
  record({ id: 'weixin', origin: 'bundled', enabled: false, status: 'loaded' }),
]

async function show(over: Answers = {}): Promise<VueWrapper> {
  sent = []
  answers = {
    list_gateway_plugins: () => plugins,
    set_gateway_plugin_enabled: () => null,
    install_gateway_plugin: () => null,
    gateway_restart: () => null,
    ...over,
  }
  page = mount(PluginsPage, { attachTo: document.body })
  await flushPromises()
  return page
}

const byId = (w: VueWrapper, id: string) => w.find(`[data-testid="${id}"]`)
const inRow = (w: VueWrapper, id: string, what: string) => w.get(`[data-testid="plugin-row-${id}"] [data-testid="${what}"]`)
const actions = () => sent.filter((s) => s.cmd !== 'list_gateway_plugins')

describe('the Plugins page', () => {
  it.each<[string, string, string, boolean]>([
    ['dingtalk', 'On', 'Disable', false],
    ['feishu', 'On', 'Disable', false],
    ['weixin', 'Off', 'Enable', true],
  ])('shows %s as %s with "%s", which sends enabled: %s', async (id, state, button, enabled) => {
    const w = await show()
    expect(inRow(w, id, 'plugin-state').text()).toBe(state)
    expect(inRow(w, id, 'plugin-toggle').text()).toBe(button)
    await inRow(w, id, 'plugin-toggle').trigger('click')
    await flushPromises()
    expect(actions()).toEqual([{ cmd: 'set_gateway_plugin_enabled', args: { id, enabled } }])
  })

  it('names a plugin by its name, else its id, with its id, origin and version, and searches them', async () => {
    const w = await show()
    expect(byId(w, 'page-plugins').exists()).toBe(true)
    expect(byId(w, 'plugin-row-dingtalk').text()).toContain('DingTalk')
    expect(byId(w, 'plugin-row-dingtalk').text()).toContain('dingtalk · global · 1.4.0')
    await w.get('[data-testid="plugins-search"]').setValue('bundled')
    expect(w.findAll('[data-testid^="plugin-row-"]').map((r) => r.attributes('data-testid'))).toEqual(['plugin-row-feishu', 'plugin-row-weixin'])
    await w.get('[data-testid="plugins-search"]').setValue('2026.7')
    expect(w.findAll('[data-testid^="plugin-row-"]').map((r) => r.attributes('data-testid'))).toEqual(['plugin-row-feishu'])
    await w.get('[data-testid="plugins-search"]').setValue('matrix')
    expect(w.text()).toContain('No plugins match.')
  })

  it('installs only a package that is not blank; a failure keeps it and shows above the cards', async () => {
    const w = await show({
      install_gateway_plugin: () => {
        throw 'npm ERR! 404 Not Found'
      },
    })
    const field = w.get('[data-testid="plugins-spec"]')
    const install = w.get('[data-testid="plugins-install"]')
    await field.setValue('   ')
    expect(install.attributes('disabled')).toBeDefined()
    await field.setValue(' @openclaw-china/dingtalk ')
    await install.trigger('click')
    await flushPromises()
    expect(actions()).toEqual([{ cmd: 'install_gateway_plugin', args: { spec: '@openclaw-china/dingtalk' } }])
    expect(byId(w, 'plugins-error').text()).toBe('npm ERR! 404 Not Found')
    expect((field.element as HTMLInputElement).value).toBe(' @openclaw-china/dingtalk ')
    expect(byId(w, 'plugins-restart-note').exists()).toBe(false)
  })

  it('after a change, says it applies when the gateway restarts and restarts it', async () => {
    const w = await show()
    await w.get('[data-testid="plugins-spec"]').setValue('@openclaw-china/dingtalk')
    await w.get('[data-testid="plugins-install"]').trigger('click')
    await flushPromises()
    expect((w.get('[data-testid="plugins-spec"]').element as HTMLInputElement).value).toBe('')
    expect(byId(w, 'plugins-restart-note').text()).toContain('Plugin changes take effect when the gateway restarts.')
    await w.get('[data-testid="plugins-restart"]').trigger('click')
    await flushPromises()
    expect(actions().map((a) => a.cmd)).toEqual(['install_gateway_plugin', 'gateway_restart'])
    expect(byId(w, 'plugins-restart-note').exists()).toBe(false)
  })

  it('shows "Could not list plugins" with the reason above the cards, and no empty search under it', async () => {
    const w = await show({
      list_gateway_plugins: () => {
        throw 'openclaw runtime not installed'
      },
    })
    const error = byId(w, 'plugins-error')
    expect(error.get('strong').text()).toBe('Could not list plugins')
    expect(error.text()).toContain('openclaw runtime not installed')
    expect(w.findAll('[data-testid^="plugin-row-"]')).toHaveLength(0)
    expect(byId(w, 'plugins-empty').exists()).toBe(false)
    expect(w.text()).not.toContain('No plugins match.')
  })
})
