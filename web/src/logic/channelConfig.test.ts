import { describe, expect, it } from 'vitest'
import { normalizeDingTalk, normalizeDingTalkPatch } from './channelConfig'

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
