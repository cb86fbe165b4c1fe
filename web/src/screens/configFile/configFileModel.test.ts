// The Config file page's model against a scripted gateway and fake timers: the load, and the raw
// editor's save with its two confirmations (the review has its own tests beside its model).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FakeAnswers } from '@/bridge/gateway.fixtures'
import { configReply, inTurn, methods, minimalAgents, refused, scripted } from '@/config/config.fixtures'
import { lastWrittenOf } from '@/config/reply'
import { SAVE_SETTLE_MS, createConfigFile } from './configFileModel'

function page(answers: FakeAnswers, openPath = vi.fn(async (_path: string): Promise<unknown> => null)) {
  const { ports, calls } = scripted(answers)
  const model = createConfigFile({ ...ports, openPath })
  return { model, calls, openPath }
}

// A step that ends in a successful save, which waits for the gateway's restart.
async function settled(step: Promise<void>): Promise<void> {
  await vi.runAllTimersAsync()
  await step
}

const patches = (calls: { method: string; params: unknown }[]) => calls.filter((c) => c.method === 'config.patch').map((c) => c.params)

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('loading', () => {
  it('shows the check of the loaded configuration', async () => {
    const { model } = page({ 'config.get': minimalAgents(['a', 'b']) })
    const loading = model.load()
    expect(model.status.value).toBe('checking')
    await loading
    expect(model.status.value).toBe('pending')
    expect(model.review.candidates.value.map((c) => c.id)).toEqual(['a', 'b'])
  })

  it('keeps the configuration loaded before when a reload fails, and marks the check failed', async () => {
    const { model } = page({ 'config.get': inTurn(minimalAgents(['a']), refused('UNAVAILABLE', 'gateway busy')) })
    await model.load()
    await model.load()
    expect(model.status.value).toBe('failed')
    expect(model.state.reply?.hash).toBe('h1')
    expect(model.state.error).toBe('gateway busy')
  })

  it('opens the file by its path and ignores a failure to', async () => {
    const openPath = vi.fn(async () => Promise.reject('no application for .json'))
    const { model } = page({ 'config.get': minimalAgents([]) }, openPath)
    await model.load()
    await model.openFile()
    expect(openPath).toHaveBeenCalledWith('/home/ann/.openclaw/openclaw.json')
  })

  it('reads who wrote the file last', () => {
    const reply = configReply({}, 'h', { config: { meta: { lastTouchedVersion: '2026.7.1', lastTouchedAt: 'yesterday' } } })
    expect(lastWrittenOf(reply)).toEqual({ version: '2026.7.1', at: 'yesterday' })
    expect(lastWrittenOf(configReply({ meta: { lastTouchedAt: '2026-07-01T10:00:00Z' } }))).toBeNull()
  })
})

describe('the raw editor', () => {
  const stored = {
    gateway: { bind: 'loopback', auth: { mode: 'token', token: '__OPENCLAW_REDACTED__' } },
    agents: { list: [{ id: 'a' }, { id: 'b' }] },
    channels: { telegram: { allowFrom: ['1', '2'] } },
  }

  // The page loaded, Edit pressed, and the text changed by `change` on the stored configuration.
  async function editing(change: (c: typeof stored) => void, answers: FakeAnswers = {}) {
    const p = page({ 'config.get': configReply(stored, 'h1'), 'config.patch': { ok: true }, ...answers })
    await p.model.load()
    p.model.edit()
    const text = structuredClone(stored)
    change(text)
    p.model.editor.text = JSON.stringify(text, null, 2)
    return { ...p, sent: JSON.stringify(text) }
  }

  it('fills the editor with the source view, two spaces a level', async () => {
    const { model } = page({ 'config.get': configReply(stored) })
    await model.load()
    model.edit()
    expect(model.editor.text).toBe(JSON.stringify(stored, null, 2))
  })

  it('sends a compact patch on the loaded hash, then closes and reloads 1,500 ms later', async () => {
    const { model, calls, sent } = await editing((c) => (c.agents.list[0] = { id: 'a', name: 'Ann' } as { id: string }))
    const save = model.save()
    await vi.advanceTimersByTimeAsync(0)
    expect(patches(calls)).toEqual([{ raw: sent, baseHash: 'h1' }])
    await vi.advanceTimersByTimeAsync(SAVE_SETTLE_MS - 1)
    expect([model.editor.open, model.editor.saving, methods(calls).at(-1)]).toEqual([true, true, 'config.patch'])
    await vi.advanceTimersByTimeAsync(1)
    await save
    expect([model.editor.open, methods(calls).at(-1)]).toEqual([false, 'config.get'])
  })

  it('asks before removing agents: Cancel sends nothing, "Remove anyway" replaces agents.list', async () => {
    const { model, calls, sent } = await editing((c) => c.agents.list.pop())
    await model.save()
    expect(model.editor.confirm).toEqual({ kind: 'remove', ids: ['b'] })
    expect(model.canSave.value).toBe(false)
    model.decline()
    expect(patches(calls)).toEqual([])
    expect([model.editor.open, model.editor.text]).toEqual([true, JSON.stringify(JSON.parse(sent), null, 2)])

    await model.save()
    await settled(model.accept())
    expect(patches(calls)).toEqual([{ raw: sent, baseHash: 'h1', replacePaths: ['agents.list'] }])
  })

  it('sends the paths of other shortened lists without asking', async () => {
    const { model, calls } = await editing((c) => c.channels.telegram.allowFrom.pop())
    await settled(model.save())
    expect(model.editor.confirm).toBeNull()
    expect(patches(calls)).toMatchObject([{ replacePaths: ['channels.telegram.allowFrom'] }])
  })

  it('asks before exposing the gateway: "Expose anyway" sends the same text, Cancel nothing', async () => {
    const { model, calls, sent } = await editing((c) => (c.gateway = { bind: 'lan', auth: { mode: 'none' } } as typeof c.gateway))
    await model.save()
    expect(model.editor.confirm).toEqual({ kind: 'exposure', bind: 'lan', authMode: 'none' })
    model.decline()
    await model.save()
    expect(patches(calls)).toEqual([])
    await settled(model.accept())
    expect(patches(calls)).toEqual([{ raw: sent, baseHash: 'h1' }])
  })

  it('asks both in turn for an edit that removes an agent and exposes the gateway', async () => {
    const { model, calls } = await editing((c) => {
      c.agents.list.pop()
      c.gateway.auth = null as unknown as typeof c.gateway.auth
      c.gateway.bind = 'lan'
    })
    await model.save()
    await model.accept()
    expect(model.editor.confirm?.kind).toBe('exposure')
    await settled(model.accept())
    expect(patches(calls)).toMatchObject([{ replacePaths: ['agents.list'] }])
  })

  it.each([
    ['invalid JSON', '{"gateway": {', {}, /^Invalid JSON: .+/],
    ['a refusal', null, { 'config.patch': inTurn(refused('UNAVAILABLE', 'rate limit exceeded for config.patch; retry after 41s')) }, /^rate limit exceeded for config\.patch; retry after 41s$/],
    [
      'a size-drop refusal',
      null,
      { 'config.patch': inTurn(refused('UNAVAILABLE', 'Error: Config write rejected: /c.json (size-drop:1000->250). Rejected')) },
      /^This change would shrink your local config by about 75% /,
    ],
  ])('keeps the text and the editor open after %s', async (_, text, answers, error) => {
    const p = await editing((c) => (c.agents.list[0] = { id: 'a', name: 'Ann' } as { id: string }), answers)
    if (text !== null) p.model.editor.text = text
    const before = p.model.editor.text
    await p.model.save()
    await vi.runAllTimersAsync()
    expect(p.model.editor).toMatchObject({ open: true, saving: false, text: before, confirm: null })
    const note = p.model.editor.error
    expect(note && ('text' in note ? note.text : `Invalid JSON: ${note.detail}`)).toMatch(error)
    if (text !== null) expect(patches(p.calls)).toEqual([])
  })

  describe('when the file changes under it', () => {
    const named = (c: typeof stored) => (c.agents.list[0] = { id: 'a', name: 'Ann' } as { id: string })
    const refreshed = { ...stored, channels: { telegram: { allowFrom: ['1', '2', '3'] } } }

    // Refresh or a repair loads the configuration of hash h2 while the editor holds a text on h1.
    const triggers: [string, FakeAnswers, (model: ReturnType<typeof page>['model']) => Promise<void>][] = [
      ['Refresh', { 'config.get': inTurn(configReply(stored, 'h1'), configReply(refreshed, 'h2')) }, (model) => model.load()],
      [
        'a repair',
        {
          'config.get': inTurn(
            configReply({ ...stored, tools: { profile: 'minimal' } }, 'h1'),
            configReply({ ...stored, tools: { profile: 'minimal' } }, 'h1'),
            configReply({ ...refreshed, tools: { profile: 'minimal' }, agents: { list: [{ id: 'a', tools: { profile: 'full' } }, { id: 'b' }] } }, 'h2'),
          ),
        },
        async (model) => {
          model.review.openReview()
          model.review.toggle('a', true)
          await settled(model.review.repair())
        },
      ],
    ]

    it.each(triggers)('keeps the text after %s, refuses the stale save and saves onto the new hash when asked', async (_, answers, change) => {
      const { model, calls, sent } = await editing(named, answers)
      const text = model.editor.text
      await change(model)
      expect(model.state.reply?.hash).toBe('h2')
      expect([model.fileChanged.value, model.canSave.value, model.editor.text]).toEqual([true, false, text])
      const before = patches(calls).length
      await model.save()
      expect(patches(calls)).toHaveLength(before)

      await settled(model.saveOnCurrent())
      // Judged on the file now loaded: the text's shorter allowFrom replaces the longer list there.
      expect(patches(calls).slice(before)).toEqual([{ raw: sent, baseHash: 'h2', replacePaths: ['channels.telegram.allowFrom'] }])
      expect([model.editor.open, model.fileChanged.value]).toEqual([false, false])
    })

    it('asks before removing an agent only the new file has, and keeps the text through invalid JSON', async () => {
      const withC = { ...stored, agents: { list: [{ id: 'a' }, { id: 'b' }, { id: 'c' }] } }
      const { model, calls } = await editing(named, { 'config.get': inTurn(configReply(stored, 'h1'), configReply(withC, 'h2')) })
      await model.load()
      await model.saveOnCurrent()
      expect(model.editor.confirm).toEqual({ kind: 'remove', ids: ['c'] })
      model.decline()
      expect(patches(calls)).toEqual([])

      model.editor.text = '{"agents":'
      await model.save()
      expect(model.editor.error).toMatchObject({ key: 'config.invalidJson' })
      expect([model.editor.open, model.editor.text, patches(calls)]).toEqual([true, '{"agents":', []])
    })

    it('carries on as usual when Refresh loads the same file again', async () => {
      const { model } = await editing(named)
      await model.load()
      expect([model.fileChanged.value, model.canSave.value]).toEqual([false, true])
    })
  })

  it('removes the keys DingTalk refuses and enables its plugin before sending', async () => {
    const withDingTalk = { ...stored, channels: { 'dingtalk-connector': { clientId: 'c', robotCode: 'r' } } }
    const { model, calls } = page({ 'config.get': configReply(withDingTalk), 'config.patch': { ok: true } })
    await model.load()
    model.edit()
    await settled(model.save())
    expect(JSON.parse((patches(calls)[0] as { raw: string }).raw)).toMatchObject({
      channels: { 'dingtalk-connector': { clientId: 'c', robotCode: null } },
      plugins: { entries: { 'dingtalk-connector': { enabled: true } } },
    })
  })
})
