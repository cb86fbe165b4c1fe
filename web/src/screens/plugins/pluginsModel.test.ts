// The Plugins page's model on a scripted shell: which plugins count as on, what the search looks
// in, what a load, an install, a switch and the restart send and show, and that only one of
// them runs at a time.
import { describe, expect, it } from 'vitest'
import { fakeGateway } from '@/bridge/gateway.fixtures'
import type { PluginRecord } from '@/bridge/records'
import { createPluginsPage, pluginDetails, pluginMatches, pluginOn, pluginsPorts } from './pluginsModel'

const plugin = (over: Partial<PluginRecord> = {}): PluginRecord => ({
  id: 'demo',
  name: null,
  version: null,
  source: null,
  origin: null,
  enabled: null,
  status: null,
  channelIds: null,
  ...over,
})

const dingtalk = plugin({
  id: 'dingtalk',
  name: 'DingTalk',
  version: '1.4.0',
  source: '/home/ann/.openclaw/extensions/dingtalk/index.ts',
  origin: 'global',
  enabled: false,
  status: 'disabled',
})
const feishu = plugin({ id: 'feishu', name: 'Feishu', version: '2026.7.1', origin: 'bundled', status: 'loaded' })

type Answer = unknown | ((args: Record<string, unknown>) => unknown)

// The page on a shell that answers each command from `answers` (a function is called with the
// arguments; its throw is the command's failure) and records the commands sent.
function page(answers: Record<string, Answer> = {}) {
  const sent: { cmd: string; args: Record<string, unknown> }[] = []
  const all: Record<string, Answer> = {
    list_gateway_plugins: [dingtalk, feishu],
    set_gateway_plugin_enabled: null,
    install_gateway_plugin: null,
    gateway_restart: null,
    ...answers,
  }
  const { invoke } = fakeGateway({}, (cmd, args) => {
    sent.push({ cmd, args })
    if (!(cmd in all)) throw new Error(`unexpected command ${cmd}`)
    const answer = all[cmd]
    return typeof answer === 'function' ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer
  })
  const model = createPluginsPage(pluginsPorts(invoke))
  const actions = () => sent.filter((s) => s.cmd !== 'list_gateway_plugins')
  return { model, sent, actions }
}

function held() {
  let resolve: (v: unknown) => void = () => {}
  const promise = new Promise((yes) => (resolve = yes))
  return { promise, resolve }
}

describe('a plugin', () => {
  it.each<[string, Partial<PluginRecord>, boolean]>([
    ['enabled true', { enabled: true, status: 'disabled' }, true],
    ['no flag, status "Loaded"', { enabled: null, status: 'Loaded' }, true],
    ['no flag, status "ENABLED"', { status: 'ENABLED' }, true],
    ['enabled false, status "loaded"', { enabled: false, status: 'loaded' }, false],
    ['no flag, status "error"', { status: 'error' }, false],
    ['nothing said', {}, false],
  ])('with %s is on: %s', (_, over, on) => {
    expect(pluginOn(plugin(over))).toBe(on)
  })

  it.each<[string, string, string[]]>([
    ['the origin', 'BUNDLED', ['feishu']],
    ['the version', '1.4', ['dingtalk']],
    ['the source', 'extensions/', ['dingtalk']],
    ['the name, trimmed', ' feishu ', ['feishu']],
    ['blank', ' ', ['dingtalk', 'feishu']],
    ['nothing', 'weixin', []],
  ])('is found by %s', (_, query, ids) => {
    expect([dingtalk, feishu].filter((p) => pluginMatches(p, query)).map((p) => p.id)).toEqual(ids)
  })

  it('is described by its id, origin and version, those it has', () => {
    expect(pluginDetails(dingtalk)).toBe('dingtalk · global · 1.4.0')
    expect(pluginDetails(plugin({ id: 'x', version: '0.1' }))).toBe('x · 0.1')
  })
})

describe('the Plugins page', () => {
  it('empties the list and says why when the plugins cannot be listed', async () => {
    let fail = false
    const { model } = page({
      list_gateway_plugins: () => {
        if (fail) throw 'openclaw runtime not installed'
        return [dingtalk, feishu]
      },
    })
    await model.load()
    expect(model.state.plugins.map((p) => p.id)).toEqual(['dingtalk', 'feishu'])
    fail = true
    await model.load()
    expect(model.state.plugins).toEqual([])
    expect(model.state.loadError).toBe('openclaw runtime not installed')
  })

  it('installs the trimmed package, clears the field, asks for a restart and lists again', async () => {
    const { model, sent } = page()
    model.state.draft = '  @openclaw-china/dingtalk '
    await model.install()
    expect(sent.map((s) => s.cmd)).toEqual(['install_gateway_plugin', 'list_gateway_plugins'])
    expect(sent[0]?.args).toEqual({ spec: '@openclaw-china/dingtalk' })
    expect(model.state).toMatchObject({ draft: '', restartNeeded: true, error: null })
  })

  it('never sends a blank package', async () => {
    const { model, sent } = page()
    model.state.draft = '   '
    expect(model.canInstall.value).toBe(false)
    await model.install()
    expect(sent).toEqual([])
  })

  it('keeps the package in its field when the install fails, and shows why', async () => {
    const { model, actions } = page({
      install_gateway_plugin: () => {
        throw 'npm ERR! 404 Not Found - @openclaw-china/dingtalkk'
      },
    })
    model.state.draft = '@openclaw-china/dingtalkk'
    await model.install()
    expect(model.state).toMatchObject({ draft: '@openclaw-china/dingtalkk', restartNeeded: false, error: 'npm ERR! 404 Not Found - @openclaw-china/dingtalkk' })
    expect(actions()).toHaveLength(1)
  })

  it.each<[string, boolean]>([
    ['dingtalk', true],
    ['feishu', false],
  ])('switches %s to enabled: %s and asks for a restart', async (id, enabled) => {
    const { model, actions } = page()
    await model.load()
    await model.toggle(id)
    expect(actions()).toEqual([{ cmd: 'set_gateway_plugin_enabled', args: { id, enabled } }])
    expect(model.state.restartNeeded).toBe(true)
  })

  it('ignores a second install, switch or restart while one runs', async () => {
    const install = held()
    const { model, actions } = page({ install_gateway_plugin: () => install.promise })
    await model.load()
    model.state.draft = 'a'
    const first = model.install()
    expect(model.canInstall.value).toBe(false)
    await Promise.all([model.install(), model.toggle('feishu'), model.restart()])
    expect(actions().map((a) => a.cmd)).toEqual(['install_gateway_plugin'])
    install.resolve(null)
    await first
    await model.toggle('feishu')
    expect(actions().map((a) => a.cmd)).toEqual(['install_gateway_plugin', 'set_gateway_plugin_enabled'])
  })

  it('restarts the gateway from the note, which then goes; a failed restart keeps it', async () => {
    let fail = true
    const { model, actions } = page({
      gateway_restart: () => {
        if (fail) throw 'gateway service not installed'
        return null
      },
    })
    await model.load()
    await model.toggle('dingtalk')
    await model.restart()
    expect(model.state).toMatchObject({ restartNeeded: true, error: 'gateway service not installed' })
    fail = false
    await model.restart()
    expect(model.state).toMatchObject({ restartNeeded: false, error: null })
    expect(actions().map((a) => a.cmd)).toEqual(['set_gateway_plugin_enabled', 'gateway_restart', 'gateway_restart'])
  })
})
