// @vitest-environment happy-dom
// The Channels page as drawn, on a scripted gateway and shell: the accounts with their two-step
// buttons, a refused write, the add form, and the "Authorization" tab with its pending requests,
// groups and the remote card, found by the test ids the window tests use.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fakeGateway, type FakeAnswers } from '@/bridge/gateway.fixtures'
import { configReply, inTurn, refused } from '@/config/config.fixtures'
import { onCountPendingNow } from '@/stores/activity'
import { navStore, showChannelsSubtab } from '@/stores/nav'

let gateway = fakeGateway({})
vi.mock('@/bridge', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => gateway.invoke(cmd as never, args as never) }))

const { default: ChannelsPage } = await import('./ChannelsPage.vue')

const status = {
  ts: 1,
  channelOrder: ['telegram', 'dingtalk-connector'],
  channelLabels: { telegram: 'Telegram', 'dingtalk-connector': '钉钉 / DingTalk' },
  channels: {},
  channelAccounts: {
    telegram: [
      { accountId: 'default', name: 'Main bot', connected: true, enabled: true, dmPolicy: 'pairing', allowFrom: ['u1', 'x@chatroom', '*'] },
      { accountId: 'work', configured: false, dmPolicy: 'open', lastError: 'token revoked' },
    ],
    'dingtalk-connector': [{ accountId: 'default', dmPolicy: 'pairing' }],
  },
  channelDefaultAccountId: {},
}

const config = configReply({ channels: { telegram: { botToken: '__OPENCLAW_REDACTED__', accounts: { work: { botToken: '__OPENCLAW_REDACTED__' } } } } })
const request = (id: string, code: string) => ({ id, code, createdAt: '2026-07-01T10:00:00Z', lastSeenAt: null, meta: {} })

let page: VueWrapper | null = null
let commands: { cmd: string; args: Record<string, unknown> }[] = []
let counted = 0
let stopCounting: () => void = () => {}

beforeEach(() => {
  showChannelsSubtab('config')
  commands = []
  counted = 0
  stopCounting = onCountPendingNow(() => counted++)
})
afterEach(() => {
  page?.unmount()
  page = null
  stopCounting()
})

async function show(answers: FakeAnswers = {}, url = 'ws://127.0.0.1:18789'): Promise<VueWrapper> {
  gateway = fakeGateway({ 'channels.status': status, 'config.get': config, 'config.apply': { ok: true }, ...answers }, (cmd, args) => {
    commands.push({ cmd, args })
    if (cmd === 'gateway_url') return url
    if (cmd === 'pairing_list') {
      if (args.channel === 'telegram' && args.accountId === null) return { channel: 'telegram', requests: [request('u9', 'AAAA'), request('team@chatroom', 'BBBB')] }
      if (args.channel === 'dingtalk-connector') return { channel: 'dingtalk-connector', requests: [request('d1', 'DDDD')] }
      return { channel: args.channel, requests: [] }
    }
    if (cmd === 'pairing_approve' || cmd === 'gateway_restart') return null
    throw new Error(`unexpected ${cmd}`)
  })
  page = mount(ChannelsPage, { attachTo: document.body })
  await flushPromises()
  return page
}

const byId = (w: VueWrapper, id: string) => w.find(`[data-testid="${id}"]`)
const inRow = (w: VueWrapper, row: string, what: string) => w.find(`[data-testid="${row}"] [data-testid="${what}"]`)
const applies = () => gateway.calls.filter((c) => c.method === 'config.apply')

describe('Channel setup', () => {
  it('lists each account with its state and access mode; log out only for a linked or connected one', async () => {
    const w = await show()
    expect(byId(w, 'channels-count').text()).toBe('2 configured')
    const main = byId(w, 'channels-account-telegram-default')
    expect(main.text()).toContain('Main bot')
    expect(main.text()).toContain('Connected')
    expect(main.text()).toContain('Enabled')
    expect(inRow(w, 'channels-account-telegram-default', 'channels-access-pairing').attributes('aria-pressed')).toBe('true')
    expect(inRow(w, 'channels-account-telegram-default', 'channels-logout').exists()).toBe(true)
    const work = byId(w, 'channels-account-telegram-work')
    expect(work.text()).toContain('Offline')
    expect(work.text()).toContain('Unconfigured')
    expect(work.text()).toContain('token revoked')
    expect(inRow(w, 'channels-account-telegram-work', 'channels-access-open').attributes('aria-pressed')).toBe('true')
    expect(inRow(w, 'channels-account-telegram-work', 'channels-logout').exists()).toBe(false)
  })

  it('a refused remove shows its text above the list and the button stays armed', async () => {
    const w = await show({ 'config.apply': inTurn(refused('UNAVAILABLE', 'rate limit exceeded for config.apply; retry after 41s')) })
    const remove = () => inRow(w, 'channels-account-telegram-work', 'channels-remove-account')
    await remove().trigger('click')
    expect(remove().text()).toBe('Confirm remove?')
    expect(applies()).toEqual([])
    await remove().trigger('click')
    await flushPromises()
    expect(byId(w, 'channels-error').text()).toBe('rate limit exceeded for config.apply; retry after 41s')
    expect(remove().text()).toBe('Confirm remove?')
    expect(applies()).toHaveLength(1)
  })

  it('adds a channel from its form, its secret a password field the browser does not fill', async () => {
    const w = await show()
    await byId(w, 'channels-add').trigger('click')
    const options = w.findAll('[data-testid="channels-add-type"] option').map((o) => o.text())
    expect(options).toHaveLength(13)
    expect(options.slice(0, 5)).toEqual(['飞书 / Feishu', '钉钉 / DingTalk', 'Telegram', 'Discord', 'mattermost'])

    await byId(w, 'channels-add-type').setValue('telegram')
    const token = byId(w, 'channels-add-field-botToken')
    expect([token.attributes('type'), token.attributes('autocomplete')]).toEqual(['password', 'off'])
    await byId(w, 'channels-add-save').trigger('click')
    expect(byId(w, 'channels-add-error').text()).toBe('Missing required field: Bot Token')

    await token.setValue(' 123:abc ')
    await byId(w, 'channels-add-account').setValue('alerts')
    await byId(w, 'channels-add-save').trigger('click')
    await flushPromises()
    const raw = JSON.parse((applies()[0]?.params as { raw: string }).raw)
    expect(raw.channels.telegram.accounts.alerts).toEqual({ botToken: '123:abc', enabled: true })
    expect(commands.filter((c) => c.cmd === 'gateway_restart')).toHaveLength(1)
    expect(byId(w, 'channels-add-form').exists()).toBe(false)
  })

  it('a type without a form takes a JSON object', async () => {
    const w = await show()
    await byId(w, 'channels-add').trigger('click')
    await byId(w, 'channels-add-type').setValue('matrix')
    expect(byId(w, 'channels-add-field-botToken').exists()).toBe(false)
    await byId(w, 'channels-add-json').setValue('[1]')
    await byId(w, 'channels-add-save').trigger('click')
    expect(byId(w, 'channels-add-error').text()).toBe('Config must be a JSON object')
    expect((byId(w, 'channels-add-json').element as HTMLTextAreaElement).value).toBe('[1]')
  })
})

describe('Authorization', () => {
  it('the tab lists pending requests split into users and groups; Approve asks first, and moves to another request', async () => {
    const w = await show()
    await byId(w, 'channels-tab-pairings').trigger('click')
    await flushPromises()
    expect(navStore.channelsSubtab).toBe('pairings')
    expect(w.findAll('[data-testid="pairing-account-telegram-default"] h3').map((h) => h.text())).toEqual(['Users', 'Groups'])
    expect(w.findAll('[data-testid="pairing-account-dingtalk-connector-default"] h3')).toHaveLength(0)

    const approve = (channel: string, code: string) => inRow(w, `pairing-request-${channel}-${code}`, 'pairing-approve')
    await approve('telegram', 'AAAA').trigger('click')
    expect(approve('telegram', 'AAAA').text()).toBe('Confirm?')
    await approve('dingtalk-connector', 'DDDD').trigger('click')
    expect(approve('telegram', 'AAAA').text()).toBe('Approve')
    expect(byId(w, 'pairing-dingtalk-note').text()).toBe('In DingTalk groups the bot only replies when @mentioned.')

    await approve('dingtalk-connector', 'DDDD').trigger('click')
    await flushPromises()
    expect(commands.filter((c) => c.cmd === 'pairing_approve').map((c) => c.args)).toEqual([{ channel: 'dingtalk-connector', code: 'DDDD', accountId: null }])
    expect(counted).toBe(1)
  })

  it('a remote gateway shows the remote card; the authorized senders leave out "*"', async () => {
    showChannelsSubtab('pairings')
    const w = await show({}, 'wss://gateway.example')
    expect(byId(w, 'pairing-remote-card').text()).toBe('Pending pairing can only be listed on the local gateway.')
    expect(commands.filter((c) => c.cmd === 'pairing_list')).toEqual([])

    await byId(w, 'pairing-authorized-tab').trigger('click')
    expect(byId(w, 'pairing-sender-telegram-u1').exists()).toBe(true)
    expect(byId(w, 'pairing-sender-telegram-x@chatroom').exists()).toBe(true)
    expect(byId(w, 'pairing-sender-telegram-*').exists()).toBe(false)
    const remove = inRow(w, 'pairing-sender-telegram-u1', 'pairing-remove-sender')
    await remove.trigger('click')
    expect(remove.text()).toBe('Remove? Related sessions will stop matching.')
  })
})
