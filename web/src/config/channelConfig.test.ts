import { describe, expect, it } from 'vitest'
import {
  accountKey,
  configuredChannels,
  loadsPluginPath,
  normalizeDingTalk,
  normalizeDingTalkPatch,
  pairingAccountId,
  removeAccount,
  removeSender,
  setAccessMode,
  withChannelPlugin,
  withoutChannelPlugin,
  writeAccount,
} from './channelConfig'
import type { JsonObject } from '@/logic/objects'

describe('normalizeDingTalk', () => {
  it('drops the refused keys of a dingtalk-connector channel and its accounts and enables its plugin entry', () => {
    const config = {
      channels: {
        'dingtalk-connector': {
          clientId: 'id',
          robotCode: 'r',
          requireMention: true,
          accounts: { work: { clientId: 'w', robotCode: 'r2', enableAICard: true }, broken: 'kept as it is' },
        },
        telegram: { botToken: 't', requireMention: true },
      },
      plugins: { entries: { 'dingtalk-connector': { enabled: false, config: { x: 1 } }, other: { enabled: false } } },
    }
    const before = structuredClone(config)
    expect(normalizeDingTalk(config)).toEqual({
      channels: {
        'dingtalk-connector': { clientId: 'id', accounts: { work: { clientId: 'w' }, broken: 'kept as it is' } },
        telegram: { botToken: 't', requireMention: true },
      },
      plugins: { entries: { 'dingtalk-connector': { enabled: true, config: { x: 1 } }, other: { enabled: false } } },
    })
    expect(config).toEqual(before)
  })

  it.each([
    ['both DingTalk channels, no plugins yet', { channels: { dingtalk: {}, 'dingtalk-connector': {} } }, { dingtalk: { enabled: true }, 'dingtalk-connector': { enabled: true } }],
    ['plugins that is no object', { channels: { dingtalk: {} }, plugins: 'x' }, { dingtalk: { enabled: true } }],
  ])('enables the entries with %s', (_, config, entries) => {
    expect((normalizeDingTalk(config).plugins as { entries: unknown }).entries).toEqual(entries)
  })

  it.each([
    ['without channels', { gateway: { bind: 'loopback' } }],
    ['without DingTalk', { channels: { feishu: { appId: 'a', robotCode: 'x' } } }],
    ['with a DingTalk channel removed', { channels: { dingtalk: null } }],
  ])('changes nothing %s', (_, config) => {
    expect(normalizeDingTalk(config)).toEqual(config)
  })
})

describe('normalizeDingTalkPatch', () => {
  const stored = {
    channels: {
      dingtalk: {
        robotCode: 'r',
        accounts: { a: { robotCode: 'ra' }, b: { clientId: 'b' }, gone: { requireMention: false } },
      },
    },
  }

  it('removes the refused keys the stored channel and accounts hold', () => {
    const patch = { channels: { dingtalk: { robotCode: 'r', accounts: { a: { robotCode: 'ra' }, b: { clientId: 'b' }, gone: null } } } }
    expect(normalizeDingTalkPatch(patch, stored)).toEqual({
      channels: { dingtalk: { robotCode: null, accounts: { a: { robotCode: null }, b: { clientId: 'b' }, gone: null } } },
      plugins: { entries: { dingtalk: { enabled: true } } },
    })
  })

  it('reaches stored accounts the patch leaves out, and leaves alone channels it leaves out', () => {
    expect(normalizeDingTalkPatch({ channels: { dingtalk: { clientId: 'c' } } }, stored)).toEqual({
      channels: { dingtalk: { clientId: 'c', robotCode: null, accounts: { a: { robotCode: null }, gone: { requireMention: null } } } },
      plugins: { entries: { dingtalk: { enabled: true } } },
    })
    expect(normalizeDingTalkPatch({ channels: { telegram: {} } }, stored)).toEqual({ channels: { telegram: {} } })
    expect(normalizeDingTalkPatch({ channels: { dingtalk: { accounts: null } } }, stored)).toMatchObject({
      channels: { dingtalk: { accounts: null, robotCode: null } },
    })
  })
})

describe('account ids', () => {
  it.each([
    ['default', 'default', null],
    ['', 'default', null],
    ['   ', 'default', null],
    [null, 'default', null],
    [' default ', 'default', null],
    ['work', 'work', 'work'],
    [' work ', 'work', 'work'],
  ])('%j is the account %j, sent to the pairing commands as %j', (id, key, sent) => {
    expect(accountKey(id)).toBe(key)
    expect(pairingAccountId(id)).toBe(sent)
  })
})

// A configuration with a Telegram channel whose default account is the channel object and
// whose account "work" sits under `accounts`.
const WORK = { botToken: 'W', dmPolicy: 'open', groupPolicy: 'open', allowFrom: ['a', 'b'] }
const DEFAULT = { botToken: 'T', dmPolicy: 'pairing', groupPolicy: 'open', allowFrom: ['a', 42, 'b'] }
const base = (): JsonObject => ({
  gateway: { bind: 'loopback' },
  channels: { telegram: { ...structuredClone(DEFAULT), accounts: { work: structuredClone(WORK) } } },
})

describe('writeAccount', () => {
  it.each<[string, string, string | null, JsonObject, JsonObject]>([
    ['"default" merges into the channel object', 'telegram', 'default', { botToken: 'N', enabled: true },
      { telegram: { ...DEFAULT, botToken: 'N', enabled: true, accounts: { work: WORK } } }],
    ['a blank account is the default', ' telegram ', '  ', { enabled: false },
      { telegram: { ...DEFAULT, enabled: false, accounts: { work: WORK } } }],
    ['"work" goes into accounts.work over its old members', 'telegram', 'work', { botToken: 'N2', enabled: true },
      { telegram: { ...DEFAULT, accounts: { work: { ...WORK, botToken: 'N2', enabled: true } } } }],
    ['a new channel is made', 'discord', 'ops', { token: 'D' },
      { telegram: { ...DEFAULT, accounts: { work: WORK } }, discord: { accounts: { ops: { token: 'D' } } } }],
  ])('%s', (_, channel, account, values, channels) => {
    const config = base()
    expect(writeAccount(config, channel, account, values)).toEqual({ gateway: { bind: 'loopback' }, channels })
    expect(config).toEqual(base())
  })

  it.each(['default', 'work'])('a dingtalk-connector write to %s enables its plugin and drops robotCode from the channel and every account', (account) => {
    const config = {
      channels: {
        'dingtalk-connector': { clientId: 'c', robotCode: 'r', accounts: { old: { clientId: 'o', robotCode: 'r2', requireMention: true } } },
      },
      plugins: { entries: { 'dingtalk-connector': { enabled: false, config: { x: 1 } } } },
    }
    const out = writeAccount(config, 'dingtalk-connector', account, { clientId: 'n', clientSecret: 's', enabled: true }) as typeof config
    expect(out.plugins.entries['dingtalk-connector']).toEqual({ enabled: true, config: { x: 1 } })
    const channel = out.channels['dingtalk-connector'] as JsonObject
    const accounts = channel.accounts as Record<string, JsonObject>
    expect(channel.robotCode).toBeUndefined()
    expect(accounts.old).toEqual({ clientId: 'o' })
    expect(account === 'default' ? channel : accounts[account]).toMatchObject({ clientId: 'n', clientSecret: 's', enabled: true })
  })

  it('a write to another channel leaves the DingTalk plugin entry alone', () => {
    const out = writeAccount({ channels: { dingtalk: { robotCode: 'r' } } }, 'telegram', 'default', { botToken: 'x' })
    expect(out).toEqual({ channels: { dingtalk: { robotCode: 'r' }, telegram: { botToken: 'x' } } })
  })
})

describe('removeAccount', () => {
  it.each<[string, JsonObject, string, JsonObject]>([
    ['default with another account "work" keeps just the accounts', base(), 'default', { telegram: { accounts: { work: WORK } } }],
    ['default alone removes the channel', { channels: { telegram: { botToken: 'T' }, discord: { token: 'D' } } }, 'default', { discord: { token: 'D' } }],
    ['default with an empty accounts object removes the channel', { channels: { telegram: { botToken: 'T', accounts: {} } } }, '', {}],
    ['"work" leaves the accounts', base(), 'work', { telegram: { ...DEFAULT, accounts: {} } }],
    ['an account not there changes nothing', base(), 'home', { telegram: { ...DEFAULT, accounts: { work: WORK } } }],
  ])('%s', (_, config, account, channels) => {
    const before = structuredClone(config)
    expect(removeAccount(config, 'telegram', account).channels).toEqual(channels)
    expect(config).toEqual(before)
  })
})

describe('setAccessMode', () => {
  it.each<[string, 'open' | 'pairing', string, JsonObject]>([
    ['pairing with groupPolicy "open" narrows it to the allow list', 'pairing', 'work', { dmPolicy: 'pairing', groupPolicy: 'allowlist' }],
    ['pairing on the default account does the same', 'pairing', 'default', { dmPolicy: 'pairing', groupPolicy: 'allowlist' }],
    ['open leaves groupPolicy alone', 'open', 'default', { dmPolicy: 'open', groupPolicy: 'open' }],
  ])('%s', (_, mode, account, expected) => {
    const out = setAccessMode(base(), 'telegram', account, mode)
    const telegram = (out.channels as JsonObject).telegram as JsonObject
    const written = account === 'default' ? telegram : (telegram.accounts as Record<string, JsonObject>)[account]
    expect(written).toMatchObject(expected)
  })

  it.each<[string, 'open' | 'pairing', unknown, unknown]>([
    ['open adds "*", which the gateway requires of an open account', 'open', ['a'], ['a', '*']],
    ['open with "*" already there keeps the list', 'open', ['*', 'a'], ['*', 'a']],
    ['open on an account without a list allows "*"', 'open', undefined, ['*']],
    ['pairing takes "*" out again', 'pairing', ['a', '*'], ['a']],
    ['pairing without "*" keeps the list', 'pairing', ['a'], ['a']],
  ])('%s', (_, mode, allowFrom, expected) => {
    const config = { channels: { telegram: allowFrom === undefined ? {} : { allowFrom } } }
    const out = setAccessMode(config, 'telegram', 'default', mode)
    expect(((out.channels as JsonObject).telegram as JsonObject).allowFrom).toEqual(expected)
  })

  it('pairing leaves any other group policy alone', () => {
    const out = setAccessMode({ channels: { telegram: { groupPolicy: 'disabled' } } }, 'telegram', 'default', 'pairing')
    expect((out.channels as JsonObject).telegram).toEqual({ groupPolicy: 'disabled', dmPolicy: 'pairing' })
  })
})

describe('removeSender', () => {
  it.each<[string, string, string, unknown]>([
    ['["a","b"] without "a" is ["b"]', 'work', 'a', ['b']],
    ['numbers are read as texts', 'default', '42', ['a', 'b']],
    ['a sender not listed changes nothing', 'work', 'z', ['a', 'b']],
  ])('%s', (_, account, sender, expected) => {
    const out = removeSender(base(), 'telegram', account, sender)
    const telegram = (out.channels as JsonObject).telegram as JsonObject
    const written = account === 'default' ? telegram : (telegram.accounts as Record<string, JsonObject>)[account]
    expect(written.allowFrom).toEqual(expected)
  })

  it('an account without an allow list gets an empty one', () => {
    const out = removeSender({ channels: { telegram: {} } }, 'telegram', 'default', 'a')
    expect(out.channels).toEqual({ telegram: { allowFrom: [] } })
  })
})

describe('a channel plugin while the built-in plugins are off', () => {
  const path = '/opt/openclaw/dist/extensions/telegram'

  it('lists the channels set up and not switched off, not the settings for every channel', () => {
    const config = {
      channels: {
        telegram: { botToken: 't' },
        defaults: { groupPolicy: 'allowlist' },
        modelByChannel: { telegram: 'm' },
        imessage: { enabled: false },
        irc: 'not an object',
        discord: { accounts: { work: {} } },
      },
    }
    expect(configuredChannels(config)).toEqual(['telegram', 'discord'])
    expect(configuredChannels(null)).toEqual([])
    expect(configuredChannels({ channels: [] })).toEqual([])
  })

  it('adds the folder once and enables the entry, keeping what else is there', () => {
    const config: JsonObject = {
      plugins: { load: { paths: ['/mine'] }, entries: { telegram: { enabled: false, config: { x: 1 } }, other: {} }, allow: ['a'] },
      channels: { telegram: { botToken: 't' } },
    }
    const before = structuredClone(config)
    const once = withChannelPlugin(config, 'telegram', path)
    expect(once).toEqual({
      plugins: {
        load: { paths: ['/mine', path] },
        entries: { telegram: { enabled: true, config: { x: 1 } }, other: {} },
        allow: ['a'],
      },
      channels: { telegram: { botToken: 't' } },
    })
    expect(withChannelPlugin(once, 'telegram', path)).toEqual(once)
    expect(config).toEqual(before)
    expect(loadsPluginPath(once, path)).toBe(true)
    expect(loadsPluginPath(config, path)).toBe(false)
  })

  it('takes back what it added: the folder, and the entry only while it holds nothing else', () => {
    const cases: [string, JsonObject, JsonObject][] = [
      [
        'what the page wrote',
        withChannelPlugin({ plugins: { load: { paths: ['/mine'] } } }, 'telegram', path),
        { plugins: { load: { paths: ['/mine'] }, entries: {} } },
      ],
      [
        'an entry with settings of its own',
        { plugins: { load: { paths: [path] }, entries: { telegram: { enabled: true, config: { x: 1 } } } } },
        { plugins: { load: { paths: [] }, entries: { telegram: { enabled: true, config: { x: 1 } } } } },
      ],
      [
        'an entry the user switched off',
        { plugins: { load: { paths: [path, '/mine'] }, entries: { telegram: { enabled: false } } } },
        { plugins: { load: { paths: ['/mine'] }, entries: { telegram: { enabled: false } } } },
      ],
      ['no plugin settings', { channels: {} }, { channels: {} }],
    ]
    for (const [name, config, expected] of cases) {
      const before = structuredClone(config)
      expect(withoutChannelPlugin(config, 'telegram', path), name).toEqual(expected)
      expect(config, name).toEqual(before)
    }
  })

  it('makes the plugin settings when there are none, or when they are not objects', () => {
    for (const config of [{}, { plugins: 'x' }, { plugins: { load: { paths: 'x' }, entries: [] } }] as JsonObject[]) {
      expect(withChannelPlugin(config, 'telegram', path).plugins).toEqual({
        load: { paths: [path] },
        entries: { telegram: { enabled: true } },
      })
    }
  })
})
