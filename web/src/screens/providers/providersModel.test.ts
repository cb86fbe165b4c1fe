// The Providers page's model on a scripted gateway and account, under fake timers: the key sync,
// the provider list, switch, delete and edit, each checked in the configuration it writes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fakeGateway, type FakeAnswers } from '@/bridge/gateway.fixtures'
import { configReply, inTurn, methods, refused } from '@/config/config.fixtures'
import { sitePage } from '@/buildSettings'
import { WRITE_SETTLE_MS, createProvidersPage, providerRows, providersPorts } from './providersModel'

const REDACTED = '__OPENCLAW_REDACTED__'

const stored = () => ({
  models: {
    providers: {
      velmora: {
        baseUrl: 'https://models.example/v1',
        api: 'openai-completions',
        apiKey: REDACTED,
        models: [
          { id: 'a', name: 'a', input: ['text', 'image'], contextWindow: 128000 },
          { id: 'b', name: 'b', input: ['text'] },
        ],
      },
      other: { baseUrl: 'http://127.0.0.1:11434/v1', api: 'openai-completions', models: ['m1', 'm2'] },
    },
  },
  agents: { defaults: { model: { primary: 'velmora/a', fallbacks: ['velmora/b'] }, imageModel: 'velmora/a' } },
})

const built = (apiKey: string, modelIds: string[]) => ({
  baseUrl: 'https://models.example/v1',
  apiKey,
  api: 'openai-completions',
  models: modelIds.map((id) => ({ id, name: id, input: ['text'] })),
})

interface Setup {
  config?: Record<string, unknown>
  profile?: unknown
  answers?: FakeAnswers
  siteUrl?: string
}

function page({ config = stored(), profile = {}, answers = {}, siteUrl = 'https://velmora.example/' }: Setup = {}) {
  const commands: { cmd: string; args: Record<string, unknown> }[] = []
  const gateway = fakeGateway({ 'config.get': configReply(config, 'h1'), 'config.apply': { ok: true }, ...answers }, (cmd, args) => {
    commands.push({ cmd, args })
    if (cmd === 'account_profile') {
      if (profile instanceof Error) throw profile
      return profile
    }
    if (cmd === 'build_velmora_provider') return built(args.apiKey as string, args.modelIds as string[])
    if (cmd === 'open_url') return null
    throw new Error(`unexpected ${cmd}`)
  })
  const model = createProvidersPage(providersPorts(gateway.invoke, siteUrl))
  return { model, calls: gateway.calls, commands }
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

describe('the key sync', () => {
  it('takes the last active key, adds the account models after the held ones, writes the provider with every wildcard and loads again', async () => {
    const profile = {
      api_keys: [
        { key: 'sk-one', status: 1, models: ['x'] },
        { key: 'sk-off', status: 0 },
        { key: 'sk-three', status: 1, models: ['b', 'c'] },
      ],
      membership: { models: ['z'] },
    }
    const { model, calls, commands } = page({ profile })
    const done = model.syncKey()
    expect(model.sync.running).toBe(true)
    await run(done)

    expect(commands.find((c) => c.cmd === 'build_velmora_provider')?.args).toEqual({ apiKey: 'sk-three', modelIds: ['a', 'b', 'c'] })
    const [config] = written(calls)
    expect(config?.models.providers.velmora).toEqual(built('sk-three', ['a', 'b', 'c']))
    expect(config?.models.providers.other).toEqual(stored().models.providers.other)
    expect(config?.agents.defaults).toMatchObject({ models: { 'velmora/*': {}, 'other/*': {} } })
    expect(methods(calls)).toEqual(['config.get', 'config.apply', 'config.get'])
    expect(model.sync).toEqual({ running: false, ok: true, error: null })
  })

  it('refuses an account without a usable key, and a configuration it cannot extend, writing nothing', async () => {
    const noKey = page({ profile: { api_keys: [{ status: 1 }], membership: { models: ['a'] } } })
    await run(noKey.model.syncKey())
    expect(noKey.model.sync.error).toBe('No active API key on your account — generate one first.')
    expect(noKey.calls).toEqual([])

    const listed = page({ profile: { api_keys: [{ key: 'sk', status: 1 }] }, config: { agents: { defaults: { models: [] } } } })
    await run(listed.model.syncKey())
    expect(listed.model.sync.error).toBe('agents.defaults.models must be an object')
    expect(methods(listed.calls)).toEqual(['config.get'])
  })
  it('says an account service it cannot reach is the account service, not the gateway', async () => {
    const offline = 'backend unreachable: connect failed: Connection refused'
    const { model, calls } = page({ profile: new Error(offline) })
    await run(model.syncKey())
    expect(model.sync.error).toBe(`Can't reach your account service. Check your connection and try again. (${offline})`)
    expect(model.sync.running).toBe(false)
    expect(calls).toEqual([])
  })

  it('offers no edit until the reload after the sync has come, so the form holds what the sync wrote', async () => {
    const after = stored()
    after.models.providers.velmora.models.push({ id: 'c', name: 'c', input: ['text'] })
    let reads = 0
    const { model } = page({
      profile: { api_keys: [{ key: 'sk-new', status: 1, models: ['c'] }] },
      answers: { 'config.get': () => configReply(reads++ < 2 ? stored() : after, `h${reads}`) },
    })
    await model.load()
    const done = model.syncKey()
    await vi.advanceTimersByTimeAsync(WRITE_SETTLE_MS / 2)
    expect(model.sync.ok).toBe(true)
    expect(model.busy.value).toBe(true)
    model.edit('velmora')
    expect(model.form.id).toBeNull()
    await run(done)
    model.edit('velmora')
    expect(model.form.fields.models).toBe('a\nb\nc')
  })
})

describe('the list', () => {
  it('marks the provider in use, for a reference with a provider and for a bare one', () => {
    const rows = providerRows(stored())
    expect(rows).toEqual([
      { id: 'velmora', inUse: true, hasKey: true, modelIds: ['a', 'b'] },
      { id: 'other', inUse: false, hasKey: false, modelIds: ['m1', 'm2'] },
    ])
    const bare = { ...stored(), agents: { defaults: { model: 'm2' } } }
    expect(providerRows(bare).map((r) => r.inUse)).toEqual([false, true])
  })

  it.each([
    ['a text', 'sk-live', true],
    ['a redacted text', REDACTED, true],
    ['an environment reference as read back', { source: 'env', provider: 'default', id: REDACTED }, true],
    ['a file reference', { source: 'file', provider: 'mounted-json', id: '/providers/openai/apiKey' }, true],
    ['an empty text', '', false],
    ['no key', undefined, false],
    ['null', null, false],
    ['an object that is no reference', { value: 'sk' }, false],
    ['a reference without its id', { source: 'env', provider: 'default', id: '' }, false],
  ])('counts the key as set for %s: %s', (_, apiKey, set) => {
    const config = { models: { providers: { p: { baseUrl: 'http://x/v1', models: ['m'], apiKey } } } }
    expect(providerRows(config)[0]?.hasKey).toBe(set)
  })

  it('opens the account pages on the site, and nothing without one', async () => {
    const withSite = page()
    expect([withSite.model.generateKeyUrl, withSite.model.manageAccountUrl]).toEqual([
      'https://velmora.example/member/api-keys/',
      'https://velmora.example/member/account/',
    ])
    withSite.model.openManageAccount()
    await vi.runAllTimersAsync()
    expect(withSite.commands).toEqual([{ cmd: 'open_url', args: { url: 'https://velmora.example/member/account/' } }])

    const none = page({ siteUrl: '' })
    none.model.openGenerateKey()
    expect(none.commands).toEqual([])
    expect(sitePage('/member/account/', ' ')).toBe('')
  })
})

describe('switch and delete', () => {
  it('switches to a provider without vision: a bare default, no image model, the notice, then a load after the pause', async () => {
    const { model, calls } = page()
    await model.load()
    const done = model.switchTo('other')
    expect(model.ops.running).toBe('other')
    await vi.advanceTimersByTimeAsync(0)
    expect(methods(calls)).toEqual(['config.get', 'config.get', 'config.apply'])
    await vi.advanceTimersByTimeAsync(WRITE_SETTLE_MS - 1)
    expect(methods(calls)).toHaveLength(3)
    await run(done)
    expect(methods(calls)).toHaveLength(4)

    const [config] = written(calls)
    expect(config?.agents.defaults).toEqual({ model: 'other/m1' })
    expect(model.ops).toMatchObject({ running: null, noVision: 'other', error: null })
  })

  it('refuses to switch to a provider without models, writing nothing', async () => {
    const config = stored()
    config.models.providers.other.models = []
    const { model, calls } = page({ config })
    await model.load()
    await run(model.switchTo('other'))
    expect(model.ops.error).toBe('Provider "other" has no models to switch to.')
    expect(methods(calls)).toEqual(['config.get'])
  })

  it('deletes the image provider after the confirmation and moves the image model to the provider in use', async () => {
    const config = stored()
    config.models.providers.other.models = ['m1', { id: 'eye', input: ['image'] }] as never
    config.agents.defaults.imageModel = 'third/cam'
    ;(config.models.providers as Record<string, unknown>).third = { models: [{ id: 'cam', input: ['image'] }] }
    const { model, calls } = page({ config })
    await model.load()
    model.askDelete('third')
    expect(model.ops.confirmDelete).toBe('third')
    await run(model.confirmDelete())

    const [written0] = written(calls)
    expect(Object.keys(written0?.models.providers ?? {})).toEqual(['velmora', 'other'])
    expect(written0?.agents.defaults.imageModel).toBe('velmora/a')
    expect(model.ops).toMatchObject({ running: null, confirmDelete: null, error: null })
  })

  it('shows a refused delete in the gateway’s words and closes the confirmation', async () => {
    const { model } = page({
      answers: { 'config.apply': () => Promise.reject(refused('UNAVAILABLE', 'rate limit exceeded for config.apply; retry after 30s')) },
    })
    await model.load()
    model.askDelete('other')
    await run(model.confirmDelete())
    expect(model.ops).toMatchObject({ error: 'rate limit exceeded for config.apply; retry after 30s', confirmDelete: null, running: null })
  })
})

describe('a reload that fails after a write', () => {
  const switched = () => ({ ...stored(), agents: { defaults: { model: 'other/m1' } } })

  it.each<[string, (model: ReturnType<typeof page>['model']) => Promise<void>]>([
    ['a switch', (model) => model.switchTo('other')],
    ['a key sync', (model) => model.syncKey()],
    [
      'a delete',
      async (model) => {
        model.askDelete('other')
        await model.confirmDelete()
      },
    ],
    [
      'an edit',
      async (model) => {
        model.edit('other')
        model.form.fields.baseUrl = 'http://127.0.0.1:8080/v1'
        await model.save()
      },
    ],
  ])('marks the list not current after %s, with the reason, until a load takes', async (_, act) => {
    const { model } = page({
      profile: { api_keys: [{ key: 'sk', status: 1 }] },
      answers: {
        'config.get': inTurn(configReply(stored(), 'h1'), configReply(stored(), 'h1'), refused('UNAVAILABLE', 'gateway restarting'), configReply(switched(), 'h2')),
      },
    })
    await model.load()
    await run(act(model))
    expect(model.state).toMatchObject({ loadFailed: true, error: 'gateway restarting' })
    expect([model.current.value, model.writeUnshown.value]).toEqual([false, true])
    // A form filled from the list shown would write the entry from before the write back.
    model.edit('velmora')
    expect(model.form.id).toBeNull()

    await model.load()
    expect([model.current.value, model.writeUnshown.value]).toEqual([true, false])
    model.edit('velmora')
    expect(model.form.id).toBe('velmora')
  })

  it('marks the list not current after a failed Refresh, without saying anything was saved', async () => {
    const { model } = page({ answers: { 'config.get': inTurn(configReply(stored(), 'h1'), refused('UNAVAILABLE', 'gateway busy')) } })
    await model.load()
    await model.load()
    expect([model.current.value, model.writeUnshown.value, model.state.error]).toEqual([false, false, 'gateway busy'])
  })

  it('says nothing was saved when the write itself fails', async () => {
    const { model } = page({ answers: { 'config.apply': () => Promise.reject(refused('UNAVAILABLE', 'rate limit exceeded')) } })
    await model.load()
    await run(model.switchTo('other'))
    expect([model.current.value, model.writeUnshown.value, model.ops.error]).toEqual([true, false, 'rate limit exceeded'])
  })
})

describe('edit', () => {
  it('fills the form from the stored entry with the key blank; a blank key writes the stored (redacted) key and keeps the models kept', async () => {
    const { model, calls } = page()
    await model.load()
    model.edit('velmora')
    expect(model.form.fields).toEqual({ baseUrl: 'https://models.example/v1', api: 'openai-completions', apiKey: '', models: 'a\nb' })
    model.form.fields.models = 'a\n\n  c  \n'
    await run(model.save())

    const [config] = written(calls)
    expect(config?.models.providers.velmora).toEqual({
      baseUrl: 'https://models.example/v1',
      api: 'openai-completions',
      apiKey: REDACTED,
      models: [stored().models.providers.velmora.models[0], { id: 'c', name: 'c' }],
    })
    expect(config?.agents.defaults).toMatchObject({ models: { 'velmora/*': {}, 'other/*': {} } })
    expect(model.form).toMatchObject({ id: null, saving: false, error: null })
  })

  it('keeps a form with typed text open: Edit on another provider is refused until it is saved or cancelled', async () => {
    const { model, calls } = page()
    await model.load()
    model.edit('velmora')
    model.form.fields.apiKey = 'sk-typed'
    model.edit('other')
    expect(model.form).toMatchObject({ id: 'velmora', refused: 'other' })
    expect(model.form.fields).toMatchObject({ apiKey: 'sk-typed', models: 'a\nb' })

    model.cancelEdit()
    model.edit('other')
    expect(model.form).toMatchObject({ id: 'other', refused: null, fields: { baseUrl: 'http://127.0.0.1:11434/v1', apiKey: '' } })
    expect(methods(calls)).toEqual(['config.get'])
  })

  it.each([
    ['left as opened', []],
    ['typed back to what it opened with', ['x', 'https://models.example/v1']],
  ])('lets Edit on another provider replace a form %s', async (_, typed) => {
    const { model } = page()
    await model.load()
    model.edit('velmora')
    for (const text of typed) model.form.fields.baseUrl = text
    model.edit('other')
    expect(model.form).toMatchObject({ id: 'other', refused: null, fields: { baseUrl: 'http://127.0.0.1:11434/v1' } })
  })

  it('keeps the form open with what was typed when the save is refused', async () => {
    const { model } = page({ answers: { 'config.apply': () => Promise.reject(refused('INVALID_REQUEST', 'invalid config: models.providers.other.baseUrl')) } })
    await model.load()
    model.edit('other')
    model.form.fields.baseUrl = 'not a url'
    model.form.fields.apiKey = 'sk-new'
    await run(model.save())
    expect(model.form).toMatchObject({ id: 'other', saving: false, error: 'invalid config: models.providers.other.baseUrl' })
    expect(model.form.fields).toMatchObject({ baseUrl: 'not a url', apiKey: 'sk-new' })
  })
})
