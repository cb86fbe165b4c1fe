// The Config file page's model against a scripted gateway and fake timers: the load, and the raw
// editor's save with its two confirmations (the review has its own tests beside its model).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FakeAnswers } from '@/bridge/gateway.fixtures'
import { configReply, inTurn, methods, minimalAgents, refused, scripted } from '@/config/config.fixtures'
import { mergePatch } from '@/config/mergePatch'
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
    const named = (c: typeof stored) => (c.agents.list[0] = { ...c.agents.list[0], name: 'Ann' } as { id: string })
    const refreshed = { ...stored, channels: { telegram: { allowFrom: ['1', '2', '3'] } } }
    const repaired = { ...refreshed, tools: { profile: 'minimal' }, agents: { list: [{ id: 'a', tools: { profile: 'full' } }, { id: 'b' }] } }

    // What the gateway stores for each patch sent on the file of hash h2 (`file`).
    const stores = (calls: { method: string; params: unknown }[], file: unknown, from = 0) =>
      (patches(calls).slice(from) as { raw: string; baseHash: string; replacePaths?: string[] }[]).map((p) => ({
        baseHash: p.baseHash,
        file: mergePatch(file, JSON.parse(p.raw), { replacePaths: p.replacePaths }),
      }))

    // Refresh or a repair loads the configuration of hash h2 while the editor holds a text on h1.
    const triggers: [string, FakeAnswers, typeof refreshed, (model: ReturnType<typeof page>['model']) => Promise<void>][] = [
      ['Refresh', { 'config.get': inTurn(configReply(stored, 'h1'), configReply(refreshed, 'h2')) }, refreshed, (model) => model.load()],
      [
        'a repair',
        {
          'config.get': inTurn(
            configReply({ ...stored, tools: { profile: 'minimal' } }, 'h1'),
            configReply({ ...stored, tools: { profile: 'minimal' } }, 'h1'),
            configReply(repaired, 'h2'),
          ),
        },
        repaired,
        async (model) => {
          model.review.openReview()
          model.review.toggle('a', true)
          await settled(model.review.repair())
        },
      ],
    ]

    it.each(triggers)(
      'keeps the text after %s, refuses the stale save, and saves only its own edits onto the new file when asked',
      async (_, answers, file, change) => {
        const { model, calls } = await editing(named, answers)
        const text = model.editor.text
        await change(model)
        expect(model.state.reply?.hash).toBe('h2')
        expect([model.fileChanged.value, model.canSave.value, model.editor.text]).toEqual([true, false, text])
        const before = patches(calls).length
        await model.save()
        expect(patches(calls)).toHaveLength(before)

        await settled(model.saveOnCurrent())
        // The sender added meanwhile (and the repaired profile) stay, the name the text gave is there.
        const kept = structuredClone(file)
        kept.agents.list[0] = { ...kept.agents.list[0]!, name: 'Ann' } as { id: string }
        expect(stores(calls, file, before)).toEqual([{ baseHash: 'h2', file: kept }])
        expect([model.editor.open, model.fileChanged.value]).toEqual([false, false])
      },
    )

    it('keeps a sender approved meanwhile beside an unrelated edit of the text', async () => {
      const one = { ...stored, channels: { telegram: { allowFrom: ['a'] } } }
      const two = { ...stored, channels: { telegram: { allowFrom: ['a', 'b'] } } }
      const { model, calls } = await editing(named, { 'config.get': inTurn(configReply(one, 'h1'), configReply(two, 'h2')) })
      model.editor.text = JSON.stringify({ ...one, gateway: { ...one.gateway, port: 19001 } }, null, 2)
      await model.load()
      await settled(model.saveOnCurrent())
      expect(model.editor.confirm).toBeNull()
      expect(stores(calls, two)).toEqual([{ baseHash: 'h2', file: { ...two, gateway: { ...two.gateway, port: 19001 } } }])
    })

    it('asks about a setting both changed: Cancel sends nothing and keeps the text, "Use my values" writes the text’s', async () => {
      const { model, calls } = await editing((c) => c.channels.telegram.allowFrom.push('9'), {
        'config.get': inTurn(configReply(stored, 'h1'), configReply(refreshed, 'h2')),
      })
      const text = model.editor.text
      await model.load()
      await model.saveOnCurrent()
      expect(model.editor.confirm).toEqual({ kind: 'conflict', paths: ['channels.telegram.allowFrom'] })
      model.decline()
      expect([patches(calls), model.editor.text, model.fileChanged.value]).toEqual([[], text, true])

      await model.saveOnCurrent()
      await settled(model.accept())
      expect(patches(calls)).toMatchObject([{ baseHash: 'h2', replacePaths: ['channels.telegram.allowFrom'] }])
      expect(stores(calls, refreshed)[0]?.file).toMatchObject({ channels: { telegram: { allowFrom: ['1', '2', '9'] } } })
    })

    it('keeps an agent only the new file has, asks before removing one the text left out, and keeps the text through invalid JSON', async () => {
      const withC = { ...stored, agents: { list: [{ id: 'a' }, { id: 'b' }, { id: 'c' }] } }
      const { model, calls } = await editing((c) => c.agents.list.pop(), {
        'config.get': inTurn(configReply(stored, 'h1'), configReply(withC, 'h2')),
      })
      await model.load()
      await model.saveOnCurrent()
      expect(model.editor.confirm).toEqual({ kind: 'remove', ids: ['b'] })
      model.decline()
      expect(patches(calls)).toEqual([])

      const text = model.editor.text
      model.editor.text = '{"agents":'
      await model.saveOnCurrent()
      expect(model.editor.error).toMatchObject({ key: 'config.invalidJson' })
      expect([model.editor.open, model.editor.text, patches(calls)]).toEqual([true, '{"agents":', []])

      model.editor.text = text
      await model.saveOnCurrent()
      await settled(model.accept())
      expect(stores(calls, withC)).toMatchObject([{ baseHash: 'h2', file: { agents: { list: [{ id: 'a' }, { id: 'c' }] } } }])
    })

    it('reads the text against the configuration Edit was pressed on again after a refused save', async () => {
      const third = { ...refreshed, channels: { telegram: { allowFrom: ['1', '2', '3', '4'] } } }
      const { model, calls } = await editing(named, {
        'config.get': inTurn(configReply(stored, 'h1'), configReply(refreshed, 'h2'), configReply(third, 'h3')),
        'config.patch': inTurn(refused('INVALID_REQUEST', 'config changed since last load; re-run config.get and retry'), { ok: true }),
      })
      await model.load()
      await settled(model.saveOnCurrent())
      expect(model.editor).toMatchObject({ open: true, error: { text: expect.stringMatching(/config changed since last load/) } })
      expect([model.fileChanged.value, model.canSave.value]).toEqual([true, false])

      await model.load()
      await settled(model.saveOnCurrent())
      expect(stores(calls, third, 1)).toMatchObject([{ baseHash: 'h3', file: { channels: { telegram: { allowFrom: ['1', '2', '3', '4'] } } } }])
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
