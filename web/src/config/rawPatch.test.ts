// The raw editor's decision: what a text on a loaded configuration sends, or why it sends nothing.
import { describe, expect, it } from 'vitest'
import type { ConfigGetReply } from '@/bridge/gatewayMethodMap'
import { configReply } from './config.fixtures'
import { planRawPatch } from './rawPatch'
import { NO_SOURCE_CONFIG } from './reply'

const stored = {
  agents: { list: [{ id: 'a' }, { id: 'b' }, { id: 'c' }] },
  channels: { telegram: { allowFrom: ['1', '2'] } },
  gateway: { bind: 'loopback' },
}
const base = configReply(stored)
const edited = (change: (c: ReturnType<typeof structuredClone<typeof stored>>) => unknown) => {
  const c = structuredClone(stored)
  change(c)
  return JSON.stringify(c, null, 2)
}

describe('planRawPatch', () => {
  const cases: [string, string, ConfigGetReply, unknown][] = [
    ['the text unchanged: the whole source view, nothing replaced or removed', edited(() => {}), base, { patch: stored, replacePaths: [], removed: [], conflicts: [] }],
    [
      'an agent left out: agents.list replaced, the agent named',
      edited((c) => c.agents.list.splice(1, 1)),
      base,
      { replacePaths: ['agents.list'], removed: ['b'] },
    ],
    ['agents set to null: every agent removed', '{"agents": null}', base, { replacePaths: ['agents.list'], removed: ['a', 'b', 'c'] }],
    ['a patch that leaves agents alone removes none', '{"gateway": {"port": 1}}', base, { replacePaths: [], removed: [] }],
    [
      'another list shortened: its path, no agent',
      edited((c) => c.channels.telegram.allowFrom.pop()),
      base,
      { replacePaths: ['channels.telegram.allowFrom'], removed: [] },
    ],
    [
      'DingTalk keys the plugin refuses, stored: set to null, the plugin enabled',
      '{"channels": {"dingtalk-connector": {"clientId": "c", "robotCode": "r"}}}',
      configReply({ channels: { 'dingtalk-connector': { clientId: 'c', robotCode: 'r' } } }),
      {
        patch: {
          channels: { 'dingtalk-connector': { clientId: 'c', robotCode: null } },
          plugins: { entries: { 'dingtalk-connector': { enabled: true } } },
        },
      },
    ],
    [
      'DingTalk keys the plugin refuses, not stored: left out',
      '{"channels": {"dingtalk-connector": {"clientId": "c", "robotCode": "r"}}}',
      base,
      { patch: { channels: { 'dingtalk-connector': { clientId: 'c' } }, plugins: { entries: { 'dingtalk-connector': { enabled: true } } } } },
    ],
    ['a text that is no object goes as it is, for the gateway to refuse', '[1, 2]', base, { patch: [1, 2], raw: '[1,2]', removed: [] }],
    ['no JSON', '{"gateway": {', base, { ok: false, reason: 'invalid-json' }],
    ['no source view to write on', '{}', configReply({}, 'h1', { sourceConfig: undefined, parsed: undefined }), { ok: false, reason: 'no-source', detail: NO_SOURCE_CONFIG }],
  ]

  it.each(cases)('%s', (_, text, on, expected) => {
    const plan = planRawPatch(text, on)
    expect(plan).toMatchObject(expected as object)
    // The patch whole, not only the members named.
    if ('patch' in (expected as object)) expect(plan).toHaveProperty('patch', (expected as { patch: unknown }).patch)
    if (plan.ok) expect(JSON.parse(plan.raw)).toEqual(plan.patch)
    else expect(plan.detail).not.toBe('')
  })

  it('sends only the edits of a text started on another configuration, naming what both changed', () => {
    const now = configReply({ ...stored, channels: { telegram: { allowFrom: ['1', '2', '3'] } }, gateway: { bind: 'lan' } }, 'h2')
    const text = edited((c) => {
      c.agents.list.splice(1, 1)
      c.gateway.bind = 'tailnet'
    })
    expect(planRawPatch(text, now, base)).toMatchObject({
      ok: true,
      patch: { agents: { list: [{ id: 'a' }, { id: 'c' }] }, channels: { telegram: { allowFrom: ['1', '2', '3'] } }, gateway: { bind: 'tailnet' } },
      replacePaths: ['agents.list'],
      removed: ['b'],
      conflicts: ['gateway.bind'],
    })
    expect(planRawPatch(text, now, configReply({}, 'h0', { sourceConfig: undefined, parsed: undefined }))).toMatchObject({ ok: false, reason: 'no-source' })
  })

  it('leaves the loaded reply as it was', () => {
    const reply = configReply({ channels: { 'dingtalk-connector': { robotCode: 'r' } } })
    const before = structuredClone(reply)
    planRawPatch('{"channels": {"dingtalk-connector": {"clientId": "c"}}}', reply)
    expect(reply).toEqual(before)
  })
})
