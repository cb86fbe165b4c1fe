// The Channels page's model on a scripted gateway and shell, under fake timers: the status and
// pending loads (the local-gateway rule, a failing account, the newest load winning), the
// two-step buttons and the busy key, and each action checked in what it sends and writes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import { fakeGateway, type FakeAnswers } from '@/bridge/gateway.fixtures'
import { configReply, inTurn, methods, refused } from '@/config/config.fixtures'
import type { ChannelsSubtab } from '@/stores/nav'
import { channelsPorts, createChannelsPage } from './channelsModel'

const LOCAL = 'ws://127.0.0.1:18789'
const RATE_LIMITED = refused('UNAVAILABLE', 'rate limit exceeded for config.apply; retry after 41s')

const status = () => ({
  ts: 1,
  channelOrder: ['telegram', 'dingtalk-connector'],
  channelLabels: { telegram: 'Telegram', 'dingtalk-connector': ' 钉钉 ' },
  channels: {},
  channelAccounts: {
    telegram: [
      { accountId: 'default', connected: true, dmPolicy: 'pairing', allowFrom: ['u1', '*', 'room@chatroom'] },
      { accountId: 'work', linked: false, dmPolicy: 'open', allowFrom: ['u2'] },
    ],
    'dingtalk-connector': [{ accountId: 'default', dmPolicy: 'pairing' }],
    // has accounts but is not in channelOrder: not listed, not asked
    slack: [{ accountId: 'default' }],
  },
  channelDefaultAccountId: {},
})

const stored = () => ({
  gateway: { bind: 'loopback' },
  channels: {
    telegram: {
      botToken: '__OPENCLAW_REDACTED__',
      dmPolicy: 'pairing',
      allowFrom: ['u1', '*', 'room@chatroom'],
      accounts: { work: { botToken: '__OPENCLAW_REDACTED__', dmPolicy: 'open', groupPolicy: 'open', allowFrom: ['u2'] } },
    },
    'dingtalk-connector': { clientId: 'c', clientSecret: '__OPENCLAW_REDACTED__' },
  },
})

const request = (id: string, code: string) => ({ id, code, createdAt: '2026-07-01T10:00:00Z', lastSeenAt: null, meta: {} })

interface Setup {
  answers?: FakeAnswers
  url?: () => Promise<string> | string
  // requests (or a failure) per "channel/account" ("-" for none)
  lists?: Record<string, unknown>
  restart?: () => unknown
  approve?: () => unknown
  tab?: ChannelsSubtab
  // agent memory on (the default here) or off
  memory?: boolean
  // the gateway package's own plugin per channel (none when not named)
  plugins?: Record<string, { plugin: string; path: string }>
}

function page({
  answers = {},
  url = () => LOCAL,
  lists = {},
  restart = () => null,
  approve = () => null,
  tab = 'config',
  memory = true,
  plugins = {},
}: Setup = {}) {
  const commands: { cmd: string; args: Record<string, unknown> }[] = []
  const gateway = fakeGateway(
    {
      'channels.status': () => status(),
      'channels.logout': { channel: 'telegram', cleared: true },
      'config.get': configReply(stored(), 'h1'),
      'config.apply': { ok: true },
      ...answers,
    },
    (cmd, args) => {
      commands.push({ cmd, args })
      if (cmd === 'gateway_url') return url()
      if (cmd === 'pairing_list') {
        const answer = lists[`${String(args.channel)}/${(args.accountId as string | null) ?? '-'}`] ?? []
        if (answer instanceof Error) throw answer
        return { channel: args.channel, requests: answer }
      }
      if (cmd === 'pairing_approve') return approve()
      if (cmd === 'gateway_restart') return restart()
      if (cmd === 'agent_memory') return memory
      if (cmd === 'channel_plugin') return plugins[String(args.channel)] ?? null
      throw new Error(`unexpected ${cmd}`)
    },
  )
  const nav = reactive({ channelsSubtab: tab })
  const countNow = vi.fn()
  const model = createChannelsPage(channelsPorts(gateway.invoke, countNow), nav, (t) => (nav.channelsSubtab = t))
  const cmds = (name: string) => commands.filter((c) => c.cmd === name).map((c) => c.args)
  return { model, nav, calls: gateway.calls, commands, cmds, countNow }
}

// The whole configurations written, parsed.
const written = (calls: { method: string; params: unknown }[]) =>
  calls.filter((c) => c.method === 'config.apply').map((c) => JSON.parse((c.params as { raw: string }).raw) as ReturnType<typeof stored>)

async function run(action: Promise<void>): Promise<void> {
  await vi.runAllTimersAsync()
  await action
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('loading', () => {
  it('on "Channel setup" reads the status only; opening "Authorization" then lists every ordered account, "default" as none', async () => {
    const { model, nav, cmds } = page({ lists: { 'telegram/-': [request('u9', 'AAAA')], 'telegram/work': [] } })
    await run(model.load())
    expect(model.rows.value.map((r) => [r.id, r.label, r.accounts.map((a) => a.id)])).toEqual([
      ['telegram', 'Telegram', ['default', 'work']],
      ['dingtalk-connector', '钉钉', ['default']],
    ])
    expect(cmds('gateway_url')).toEqual([])

    nav.channelsSubtab = 'pairings'
    await vi.runAllTimersAsync()
    expect(cmds('pairing_list')).toEqual([
      { channel: 'telegram', accountId: null },
      { channel: 'telegram', accountId: 'work' },
      { channel: 'dingtalk-connector', accountId: null },
    ])
    // Only the user's Refresh asks for the lists anew instead of the last reading.
    await run(model.refresh())
    expect(cmds('pairing_list').slice(3)).toEqual([
      { channel: 'telegram', accountId: null, fresh: true },
      { channel: 'telegram', accountId: 'work', fresh: true },
      { channel: 'dingtalk-connector', accountId: null, fresh: true },
    ])
    expect(model.pending.groups).toEqual([{ channel: 'telegram', label: 'Telegram', accountId: 'default', requests: [request('u9', 'AAAA')] }])
    expect([model.pending.remote, model.pending.error, model.pending.loading]).toEqual([false, null, false])
  })

  it('a failing account keeps its text and hides no other', async () => {
    const { model } = page({
      tab: 'pairings',
      lists: { 'telegram/-': new Error('pairing list failed: no such account'), 'telegram/work': new Error('second'), 'dingtalk-connector/-': [request('d1', 'DDDD')] },
    })
    await run(model.load())
    expect(model.pending.groups.map((g) => [g.channel, g.accountId, g.requests.length])).toEqual([['dingtalk-connector', 'default', 1]])
    expect(model.pending.error).toBe('pairing list failed: no such account')
  })

  it.each([
    ['a remote gateway', () => 'ws://192.168.1.20:18789', true, null],
    ['an unreadable address', () => Promise.reject('gateway url unavailable'), false, 'gateway url unavailable'],
  ])('%s lists no requests and asks no account', async (_, url, remote, error) => {
    const { model, cmds } = page({ tab: 'pairings', url, lists: { 'telegram/-': [request('u9', 'AAAA')] } })
    await run(model.load())
    expect(cmds('pairing_list')).toEqual([])
    expect([model.pending.remote, model.pending.groups, model.pending.error]).toEqual([remote, [], error])
  })

  it('an older pending load that ends last writes nothing', async () => {
    const answers: Array<(url: string) => void> = []
    const { model } = page({ url: () => new Promise((resolve) => answers.push(resolve)), lists: { 'telegram/-': [request('u9', 'AAAA')] } })
    await run(model.load())
    const first = model.loadPending()
    const second = model.loadPending()
    answers[1](LOCAL)
    await second
    expect(model.pending.groups).toHaveLength(1)
    answers[0]('ws://192.168.1.20:18789')
    await first
    expect([model.pending.remote, model.pending.groups.length, model.pending.loading]).toEqual([false, 1, false])
  })

  it('a failed status load keeps its text and what was loaded before', async () => {
    const { model } = page({ answers: { 'channels.status': inTurn(status(), 'channels.status failed: plugin crashed') } })
    await run(model.load())
    await run(model.load())
    expect(model.state.loadError).toBe('channels.status failed: plugin crashed')
    expect(model.rows.value).toHaveLength(2)
  })
})

describe('two-step buttons', () => {
  it('approve arms; another Approve moves the arming; the armed one approves, reloads and counts once', async () => {
    const { model, calls, cmds, countNow } = page({ tab: 'pairings', lists: { 'telegram/-': [request('u9', 'AAAA'), request('u8', 'BBBB')] } })
    await run(model.load())
    await run(model.approve('telegram', 'default', 'AAAA'))
    expect(model.isArmed('approve', 'telegram', 'default', 'AAAA')).toBe(true)
    await run(model.approve('telegram', 'default', 'BBBB'))
    expect(model.isArmed('approve', 'telegram', 'default', 'AAAA')).toBe(false)
    expect(model.isArmed('approve', 'telegram', 'default', 'BBBB')).toBe(true)
    expect(cmds('pairing_approve')).toEqual([])

    const statusReads = methods(calls).length
    await run(model.approve('telegram', 'default', 'BBBB'))
    expect(cmds('pairing_approve')).toEqual([{ channel: 'telegram', code: 'BBBB', accountId: null }])
    expect(model.state.armed.approve).toBeNull()
    expect(methods(calls).slice(statusReads)).toEqual(['channels.status', 'config.get'])
    expect(countNow).toHaveBeenCalledTimes(1)
  })

  it('kinds arm apart, and while an action runs a click of another kind is ignored', async () => {
    let finish: (v: unknown) => void = () => {}
    const { model, calls } = page({ answers: { 'channels.logout': () => new Promise((resolve) => (finish = resolve)) } })
    await run(model.load())
    await model.logout('telegram', 'default')
    await model.removeAccount('telegram', 'default')
    expect([model.isArmed('logout', 'telegram', 'default'), model.isArmed('removeAccount', 'telegram', 'default')]).toEqual([true, true])

    const loggingOut = model.logout('telegram', 'default')
    expect(model.isBusy('logout', 'telegram', 'default')).toBe(true)
    await model.removeSender('telegram', 'work', 'u2')
    await model.setAccess('telegram', 'work', 'pairing')
    expect(model.state.armed.removeSender).toBeNull()
    finish({ channel: 'telegram', cleared: true })
    await run(loggingOut)
    expect([model.state.busy, model.state.armed.logout]).toEqual([null, null])
    expect(model.isArmed('removeAccount', 'telegram', 'default')).toBe(true)
    expect(methods(calls)).toEqual(['channels.status', 'config.get', 'channels.logout', 'channels.status', 'config.get'])
  })

  it('log out sends the account as the status names it', async () => {
    const { model, calls } = page()
    await run(model.load())
    await run(model.logout('telegram', 'work'))
    await run(model.logout('telegram', 'work'))
    expect(calls.filter((c) => c.method === 'channels.logout').map((c) => c.params)).toEqual([{ channel: 'telegram', accountId: 'work' }])
  })

  it.each([
    ['remove account', 'channels-error', (m: ReturnType<typeof page>['model']) => m.removeAccount('telegram', 'work'), 'removeAccount'],
    ['remove sender', 'pairing-error', (m: ReturnType<typeof page>['model']) => m.removeSender('telegram', 'work', 'u2'), 'removeSender'],
  ] as const)('a refused %s write shows its text, writes once and stays armed', async (_, where, click, kind) => {
    const { model, calls, cmds, countNow } = page({ answers: { 'config.apply': inTurn(RATE_LIMITED) } })
    await run(model.load())
    await run(click(model))
    await run(click(model))
    const shown = where === 'channels-error' ? model.state.error : model.state.pairingError
    expect(shown).toBe('rate limit exceeded for config.apply; retry after 41s')
    expect(methods(calls).filter((m) => m === 'config.apply')).toHaveLength(1)
    expect(model.state.armed[kind]).not.toBeNull()
    expect([cmds('gateway_restart'), countNow.mock.calls.length]).toEqual([[], 0])
  })

  it('a failed approve shows its text above the requests, stays armed and counts nothing', async () => {
    const { model, countNow } = page({ tab: 'pairings', approve: () => Promise.reject('pairing code not found'), lists: { 'telegram/-': [request('u9', 'AAAA')] } })
    await run(model.load())
    await run(model.approve('telegram', 'default', 'AAAA'))
    await run(model.approve('telegram', 'default', 'AAAA'))
    expect(model.state.pairingError).toBe('pairing code not found')
    expect(model.isArmed('approve', 'telegram', 'default', 'AAAA')).toBe(true)
    expect(countNow).not.toHaveBeenCalled()
  })
})

describe('actions that write', () => {
  it('remove sender writes the allow list without it, restarts nothing and counts once', async () => {
    const { model, calls, cmds, countNow } = page({ tab: 'pairings' })
    await run(model.load())
    await run(model.removeSender('telegram', 'work', 'u2'))
    await run(model.removeSender('telegram', 'work', 'u2'))
    const [config] = written(calls)
    expect(config?.channels.telegram.accounts.work.allowFrom).toEqual([])
    expect(config?.channels.telegram.allowFrom).toEqual(['u1', '*', 'room@chatroom'])
    expect(cmds('gateway_restart')).toEqual([])
    expect(countNow).toHaveBeenCalledTimes(1)
    expect(model.state.armed.removeSender).toBeNull()
  })

  it('access mode writes once, restarts (a failed restart ignored) and reloads; the current mode does nothing', async () => {
    const { model, calls, cmds } = page({ restart: () => Promise.reject('gateway restart failed') })
    await run(model.load())
    await run(model.setAccess('telegram', 'work', 'open'))
    expect(methods(calls)).toEqual(['channels.status', 'config.get'])

    await run(model.setAccess('telegram', 'work', 'pairing'))
    expect(methods(calls)).toEqual(['channels.status', 'config.get', 'config.get', 'config.apply', 'channels.status', 'config.get'])
    expect(written(calls)[0]?.channels.telegram.accounts.work).toMatchObject({ dmPolicy: 'pairing', groupPolicy: 'allowlist' })
    expect(cmds('gateway_restart')).toHaveLength(1)
    expect(model.state.error).toBeNull()
  })

  it('remove account writes once, restarts, disarms and reloads', async () => {
    const { model, calls, cmds } = page()
    await run(model.load())
    await run(model.removeAccount('telegram', 'default'))
    await run(model.removeAccount('telegram', 'default'))
    expect(written(calls)[0]?.channels.telegram).toEqual({ accounts: stored().channels.telegram.accounts })
    expect(cmds('gateway_restart')).toHaveLength(1)
    expect(methods(calls).slice(-2)).toEqual(['channels.status', 'config.get'])
    expect(model.state.armed.removeAccount).toBeNull()
  })

  it("removing a channel's last account also takes back the plugin folder the page named for it", async () => {
    const path = '/opt/openclaw/dist/extensions/dingtalk-connector'
    const plugins = { 'dingtalk-connector': { plugin: 'dingtalk-connector', path } }
    const withPlugin = () => ({
      ...stored(),
      plugins: { load: { paths: ['/mine', path] }, entries: { 'dingtalk-connector': { enabled: true } } },
    })
    const { model, calls } = page({ plugins, answers: { 'config.get': configReply(withPlugin(), 'h1') } })
    await run(model.load())
    // Another account of a channel that keeps one: the folder stays.
    await run(model.removeAccount('telegram', 'work'))
    await run(model.removeAccount('telegram', 'work'))
    await run(model.removeAccount('dingtalk-connector', 'default'))
    await run(model.removeAccount('dingtalk-connector', 'default'))
    const [kept, removed] = written(calls) as (ReturnType<typeof withPlugin> & { channels: Record<string, unknown> })[]
    expect(kept?.plugins).toEqual(withPlugin().plugins)
    expect(removed?.channels['dingtalk-connector']).toBeUndefined()
    expect(removed?.plugins).toEqual({ load: { paths: ['/mine'] }, entries: {} })
  })
})

describe('adding a channel', () => {
  it('bad input stops before any write and keeps what was typed', async () => {
    const { model, calls } = page()
    model.openAdd()
    model.form.type = 'telegram'
    model.form.fields.botToken = '   '
    await run(model.saveAdd())
    expect(model.form.error).toBe('Missing required field: Bot Token')

    model.form.type = 'matrix'
    model.form.json = '[]'
    await run(model.saveAdd())
    expect(model.form.error).toBe('Config must be a JSON object')
    expect(calls).toEqual([])
    expect([model.form.open, model.form.type, model.form.json, model.form.fields.botToken]).toEqual([true, 'matrix', '[]', '   '])
  })

  it('a form type writes its trimmed fields with enabled, restarts, closes the form and reloads', async () => {
    const { model, calls, cmds } = page()
    model.openAdd()
    expect([model.form.type, model.form.account, model.form.json]).toEqual(['feishu', 'default', '{}'])
    model.form.type = 'dingtalk-connector'
    model.form.account = ' ops '
    Object.assign(model.form.fields, { clientId: ' cid ', clientSecret: 'sec' })
    await run(model.saveAdd())
    const [config] = written(calls) as unknown as Array<{ channels: Record<string, { accounts: Record<string, unknown> }>; plugins: unknown }>
    expect(config?.channels['dingtalk-connector']?.accounts.ops).toEqual({ clientId: 'cid', clientSecret: 'sec', enabled: true })
    expect(config?.plugins).toEqual({ entries: { 'dingtalk-connector': { enabled: true } } })
    expect(cmds('gateway_restart')).toHaveLength(1)
    expect(methods(calls)).toEqual(['config.get', 'config.apply', 'channels.status', 'config.get'])
    expect([model.form.open, model.form.fields]).toEqual([false, {}])
  })

  it('a failed write keeps the form open with what was typed', async () => {
    const { model, calls, cmds } = page({ answers: { 'config.apply': inTurn(RATE_LIMITED) } })
    model.openAdd()
    model.form.type = 'signal'
    model.form.json = ''
    await run(model.saveAdd())
    expect(JSON.parse((calls[1]?.params as { raw: string }).raw).channels.signal).toEqual({ enabled: true })
    expect(model.form).toMatchObject({ open: true, type: 'signal', json: '', saving: false, error: 'rate limit exceeded for config.apply; retry after 41s' })
    expect(cmds('gateway_restart')).toEqual([])
    expect(model.state.busy).toBeNull()
  })
})

describe('a channel the gateway does not run', () => {
  const TELEGRAM_PLUGIN = { plugin: 'telegram', path: '/opt/openclaw/dist/extensions/telegram' }
  // Telegram set up, but the gateway lists only DingTalk: its plugin is not loaded.
  const withoutTelegram = () => ({ ...status(), channelOrder: ['dingtalk-connector'] })

  it('with agent memory off it says why, and "Let it run" names the plugin, restarts and reloads', async () => {
    const { model, calls, cmds } = page({
      memory: false,
      plugins: { telegram: TELEGRAM_PLUGIN },
      answers: { 'channels.status': () => withoutTelegram() },
    })
    await run(model.load())
    expect(model.rows.value.map((r) => r.id)).toEqual(['dingtalk-connector'])
    expect(model.state.stopped).toEqual([{ id: 'telegram', plugin: TELEGRAM_PLUGIN }])

    await run(model.letRun('telegram'))
    const [config] = written(calls) as unknown as Array<{ plugins: unknown; channels: unknown }>
    expect(config?.plugins).toEqual({ load: { paths: [TELEGRAM_PLUGIN.path] }, entries: { telegram: { enabled: true } } })
    expect(config?.channels).toEqual(stored().channels)
    expect(cmds('gateway_restart')).toHaveLength(1)
    expect(methods(calls).slice(-2)).toEqual(['channels.status', 'config.get'])
  })

  it.each([
    ['agent memory on', { memory: true }],
    ['a remote gateway', { memory: false, url: () => 'ws://192.168.1.20:18789' }],
    ['no plugin of the gateway package', { memory: false, plugins: {} }],
  ])('with %s it offers nothing to write', async (_, setup) => {
    const { model, calls, cmds } = page({
      plugins: { telegram: TELEGRAM_PLUGIN },
      ...setup,
      answers: { 'channels.status': () => withoutTelegram() },
    })
    await run(model.load())
    expect(model.state.stopped).toEqual([{ id: 'telegram', plugin: null }])
    await run(model.letRun('telegram'))
    expect(written(calls)).toEqual([])
    expect(cmds('gateway_restart')).toEqual([])
  })

  it('once the plugin is named, a channel still not running is not offered it again', async () => {
    const named = { ...stored(), plugins: { load: { paths: [TELEGRAM_PLUGIN.path] } } }
    const { model } = page({
      memory: false,
      plugins: { telegram: TELEGRAM_PLUGIN },
      answers: { 'channels.status': () => withoutTelegram(), 'config.get': configReply(named, 'h1') },
    })
    await run(model.load())
    expect(model.state.stopped).toEqual([{ id: 'telegram', plugin: null }])
  })

  it('a new account made while agent memory is off names its plugin in the same write, and the form says so beforehand', async () => {
    const { model, calls } = page({ memory: false, plugins: { telegram: TELEGRAM_PLUGIN } })
    model.openAdd()
    await vi.runAllTimersAsync()
    expect(model.state.builtinPluginsOff).toBe(true)
    model.form.type = 'telegram'
    model.form.account = 'sales'
    model.form.fields.botToken = '123:abc'
    await run(model.saveAdd())
    const configs = written(calls) as unknown as Array<{ plugins: unknown; channels: { telegram: { accounts: Record<string, unknown> } } }>
    expect(configs).toHaveLength(1)
    expect(configs[0]?.channels.telegram.accounts.sales).toMatchObject({ botToken: '123:abc', enabled: true })
    expect(configs[0]?.plugins).toEqual({ load: { paths: [TELEGRAM_PLUGIN.path] }, entries: { telegram: { enabled: true } } })
  })
})
