// The Channels page's rules: what the add form writes or why it writes nothing, which channels
// and accounts are listed, the access mode, the users and groups split and the authorized
// senders.
import { describe, expect, it } from 'vitest'
import {
  accessModeOf,
  addChannelInput,
  authorizedCards,
  channelRows,
  isGroupSender,
  sections,
  type AddInput,
} from './channelsRules'

describe('the add form', () => {
  it.each<[string, string, string, Record<string, string>, string, AddInput]>([
    ['telegram with an empty token', 'telegram', 'default', { botToken: '  ' }, '{}', { error: 'Missing required field: Bot Token' }],
    ['discord without its token', 'discord', '', {}, '{}', { error: 'Missing required field: Bot Token' }],
    ['feishu without its secret', 'feishu', '', { appId: 'cli_1' }, '{}', { error: 'Missing required field: App Secret' }],
    ['feishu: trimmed fields, blank optional ones left out, a blank account is "default"', ' feishu ', '  ', { appId: ' cli_1 ', appSecret: 's', encryptKey: ' ', verificationToken: 'v' }, 'ignored',
      { channel: 'feishu', accountId: 'default', values: { appId: 'cli_1', appSecret: 's', verificationToken: 'v', enabled: true } }],
    ['telegram for the account "work"', 'telegram', ' work ', { botToken: '123:abc', token: 'not this form' }, '{}',
      { channel: 'telegram', accountId: 'work', values: { botToken: '123:abc', enabled: true } }],
    ['JSON that is a list', 'matrix', 'default', {}, '[]', { error: 'Config must be a JSON object' }],
    ['JSON that is null', 'matrix', 'default', {}, 'null', { error: 'Config must be a JSON object' }],
    ['JSON that does not parse', 'irc', 'default', {}, '{"host": ', { error: 'Config must be a JSON object' }],
    ['empty JSON', 'nostr', 'default', { botToken: 'x' }, '  ', { channel: 'nostr', accountId: 'default', values: { enabled: true } }],
    ['JSON as written, its enabled overridden', 'mattermost', 'team', {}, '{"baseUrl":" https://mm.example ","enabled":false}',
      { channel: 'mattermost', accountId: 'team', values: { baseUrl: ' https://mm.example ', enabled: true } }],
  ])('%s', (_, type, account, fields, json, expected) => {
    expect(addChannelInput(type, account, fields, json)).toEqual(expected)
  })
})

describe('the list', () => {
  it('lists the ordered channels only, with their labels and accounts', () => {
    const rows = channelRows({
      channelOrder: ['telegram', 'feishu', 'telegram'],
      channelLabels: { telegram: ' Telegram Bot ', feishu: '  ' },
      channelAccounts: {
        telegram: [
          { accountId: 'default', name: ' Main ', connected: true, enabled: true, dmPolicy: ' open ', allowFrom: ['a', 7] },
          { accountId: 'work', linked: true, configured: false, lastError: ' token revoked ' },
        ],
        slack: [{ accountId: 'default' }],
      },
    })
    expect(rows.map((r) => [r.id, r.label, r.accounts.length])).toEqual([
      ['telegram', 'Telegram Bot', 2],
      ['feishu', 'feishu', 0],
    ])
    expect(rows[0]?.accounts).toEqual([
      { id: 'default', name: 'Main', connected: true, enabled: true, unconfigured: false, canLogOut: true, lastError: '', mode: 'open', allowFrom: ['a', '7'] },
      { id: 'work', name: 'work', connected: false, enabled: false, unconfigured: true, canLogOut: true, lastError: 'token revoked', mode: 'pairing', allowFrom: [] },
    ])
  })

  it.each([[' open ', 'open'], ['pairing', 'pairing'], ['allowlist', 'pairing'], [undefined, 'pairing'], ['OPEN', 'pairing']])(
    'dmPolicy %j is the access mode %s',
    (policy, mode) => expect(accessModeOf(policy)).toBe(mode),
  )
})

describe('users and groups', () => {
  it.each<[string, unknown, boolean]>([
    ['x@chatroom', undefined, true],
    ['chatroom-42', undefined, true],
    ['u1', { kind: 'group' }, true],
    ['u1', { kind: 'direct' }, false],
    ['mychatroom', undefined, false],
  ])('%j with meta %j is a group: %s', (id, meta, group) => expect(isGroupSender(id, meta)).toBe(group))

  const byId = (id: string) => isGroupSender(id)

  it.each([
    ['users only: one list, no headings', ['a', 'b'], [[null, ['a', 'b']]]],
    ['a group among users: Users then Groups', ['a', 'x@chatroom', 'b'], [['users', ['a', 'b']], ['groups', ['x@chatroom']]]],
    ['groups only: Groups alone', ['x@chatroom'], [['groups', ['x@chatroom']]]],
  ])('%s', (_, ids, expected) => {
    expect(sections(ids, byId).map((s) => [s.heading, s.items])).toEqual(expected)
  })

  it('authorized senders leave out "*" and the accounts that have no other', () => {
    const rows = channelRows({
      channelOrder: ['telegram', 'discord'],
      channelAccounts: {
        telegram: [{ accountId: 'default', allowFrom: ['*', 'u1'] }, { accountId: 'open', allowFrom: ['*'] }],
        discord: [{ accountId: 'default' }],
      },
    })
    expect(authorizedCards(rows)).toEqual([{ channel: 'telegram', label: 'telegram', accountId: 'default', senders: ['u1'] }])
  })
})

describe('the access settings of the accounts', () => {
  // Telegram's account snapshots carry neither `dmPolicy` nor `allowFrom`.
  const status = {
    channelOrder: ['telegram'],
    channelAccounts: { telegram: [{ accountId: 'default' }, { accountId: 'work' }, { accountId: 'ops' }] },
  }
  const config = {
    channels: {
      telegram: {
        dmPolicy: 'open',
        allowFrom: ['*'],
        accounts: { work: { dmPolicy: 'pairing', allowFrom: ['42'] }, ops: {} },
      },
    },
  }

  it('come from the configuration: the account own, else its channel', () => {
    const accounts = channelRows(status, config)[0]?.accounts ?? []
    expect(accounts.map((a) => [a.id, a.mode, a.allowFrom])).toEqual([
      ['default', 'open', ['*']],
      ['work', 'pairing', ['42']],
      ['ops', 'open', ['*']],
    ])
  })

  it('come from the status when the configuration could not be read', () => {
    const reported = { ...status, channelAccounts: { telegram: [{ accountId: 'default', dmPolicy: 'open', allowFrom: ['7'] }] } }
    expect(channelRows(reported, null)[0]?.accounts.map((a) => [a.mode, a.allowFrom])).toEqual([['open', ['7']]])
  })
})
