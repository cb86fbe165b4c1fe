// The agents page's model on a scripted gateway under fake timers: which agent a load expands and
// which caches it keeps, the files' loads (only the newest writes) and saves, a new agent from
// its name to its reload, rename and delete, and the agents version raised once per change.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FakeAnswers } from '@/bridge/gateway.fixtures'
import type { GatewayAgent } from '@/bridge/gatewayMethodMap'
import { refused } from '@/config/config.fixtures'
import { agentsStore } from '@/stores/agents'
import { agentsGateway, held, writes, type GatewaySetup } from '@/testing/agentsGateway'
import { agentsPorts, createAgentsPage } from './agentsModel'

const UUID = '0badc0de-1111-4222-8333-444455556666'

const main: GatewayAgent = { id: 'main', name: 'Main', identity: { name: 'Main', emoji: '🦞', theme: 'helpful' } }
const writer: GatewayAgent = { id: 'writer', name: 'Writer' }
const coder: GatewayAgent = { id: 'coder', name: 'Coder' }

async function settle<T>(work: Promise<T>): Promise<T> {
  await vi.runAllTimersAsync()
  return work
}

async function page(setup: GatewaySetup = {}) {
  const gateway = agentsGateway({ agents: [main, writer, coder], files: { main: { 'SOUL.md': 'Be kind.' } }, ...setup })
  const model = createAgentsPage({ ...agentsPorts(gateway.invoke), uuid: () => UUID })
  await settle(model.load())
  gateway.calls.length = 0
  return { model, gateway, calls: gateway.calls }
}

let version = 0
const raised = () => agentsStore.version - version

beforeEach(() => {
  vi.useFakeTimers()
  version = agentsStore.version
})
afterEach(() => vi.useRealTimers())

describe('the list', () => {
  it('expands the default agent and reads its identity, then its four files', async () => {
    const { model } = await page()
    expect(model.state).toMatchObject({ expanded: 'main', defaultId: 'main', mainKey: 'main', loadError: null })
    const files = model.caches.main!.files
    expect(files['SOUL.md']).toMatchObject({ content: 'Be kind.', original: 'Be kind.', loaded: true, missing: false, loading: false })
    expect(files['USER.md']).toMatchObject({ content: '', loaded: true, missing: true })
  })

  it('reads the identity first, then the four files together', async () => {
    const { model, calls } = await page()
    await settle(model.toggle('writer'))
    expect(calls.map((c) => [c.method, (c.params as { name?: string }).name])).toEqual([
      ['agent.identity.get', undefined],
      ['agents.files.get', 'IDENTITY.md'],
      ['agents.files.get', 'SOUL.md'],
      ['agents.files.get', 'USER.md'],
      ['agents.files.get', 'MEMORY.md'],
    ])
  })

  it.each<[string, GatewayAgent[], string, string | null]>([
    ['keeps the expanded agent', [main, writer, coder], 'main', 'coder'],
    ['falls back to the default', [main, writer], 'writer', 'writer'],
    ['falls back to the first when the default is not listed', [writer, main], 'ghost', 'writer'],
    ['expands none when there is none', [], 'main', null],
  ])('%s', async (_, after, defaultId, expanded) => {
    const listed: GatewayAgent[] = [main, writer, coder]
    const { model } = await page({ over: { 'agents.list': () => ({ defaultId, mainKey: 'main', agents: listed }) } })
    await settle(model.toggle('coder'))
    listed.splice(0, listed.length, ...after)
    await settle(model.load())
    expect(model.state.expanded).toBe(expanded)
  })

  it('drops the cache of an agent that left, unsaved edits and all', async () => {
    const listed: GatewayAgent[] = [main, writer]
    const { model } = await page({ over: { 'agents.list': () => ({ defaultId: 'main', mainKey: 'main', agents: listed }) } })
    await settle(model.toggle('writer'))
    model.caches.writer!.files['SOUL.md'].content = 'draft'
    listed.pop()
    await settle(model.load())
    expect(model.caches.writer).toBeUndefined()
    expect(model.state.expanded).toBe('main')
  })

  it('keeps the list and says why when a reload fails', async () => {
    let fail = false
    const { model } = await page({
      over: { 'agents.list': () => (fail ? Promise.reject(refused('UNAVAILABLE', 'gateway restarting')) : { defaultId: 'main', mainKey: 'main', agents: [main] }) },
    })
    fail = true
    await settle(model.load())
    expect(model.state.agents.map((a) => a.id)).toEqual(['main'])
    expect(model.state.loadError).toBe('gateway restarting')
  })
})

describe('the persona files', () => {
  it('an older load that ends last writes nothing', async () => {
    // The first load's four reads wait; every later read answers at once.
    const first = held<unknown>()
    let reads = 0
    let holding = false
    const { model } = await page({
      over: {
        'agents.files.get': (p) =>
          holding && ++reads <= 4 ? first.promise : { agentId: p.agentId, workspace: '', file: { name: p.name, path: '', missing: false, content: 'newest' } },
      },
    })
    holding = true
    const older = model.loadFiles('writer')
    await vi.advanceTimersByTimeAsync(0)
    expect(reads).toBe(4)
    await settle(model.loadFiles('writer'))
    first.resolve({ agentId: 'writer', workspace: '', file: { name: 'SOUL.md', path: '', missing: false, content: 'stale' } })
    await settle(older)
    expect(model.caches.writer!.files['SOUL.md']).toMatchObject({ content: 'newest', original: 'newest', loading: false })
  })

  it('a load of another agent makes the one before it stale', async () => {
    const identity = held<unknown>()
    const { model } = await page({
      over: {
        'agent.identity.get': (p) => (p.agentId === 'writer' ? identity.promise : { agentId: p.agentId }),
        'agents.files.get': (p) => ({ agentId: p.agentId, workspace: '', file: { name: p.name, path: '', missing: false, content: `${p.agentId} text` } }),
      },
    })
    const stale = model.toggle('writer')
    await settle(model.toggle('coder'))
    identity.resolve({ agentId: 'writer', name: 'Writer' })
    await settle(stale)
    expect(model.caches.writer!.files['SOUL.md']).toMatchObject({ loaded: false, content: '' })
    expect(model.caches.coder!.files['SOUL.md']).toMatchObject({ loaded: true, content: 'coder text' })
  })

  it('reads the files without an identity when the identity fails, and marks a file that fails', async () => {
    const { model } = await page({
      over: {
        'agent.identity.get': () => Promise.reject(new Error('unknown agent')),
        'agents.files.get': (p) =>
          p.name === 'MEMORY.md'
            ? Promise.reject(refused('INVALID_REQUEST', 'unsafe workspace file "MEMORY.md"'))
            : { agentId: p.agentId, workspace: '', file: { name: p.name, path: '', missing: false, content: 'x' } },
      },
    })
    await settle(model.toggle('writer'))
    const cache = model.caches.writer!
    expect(cache.identity).toBeNull()
    expect(cache.files['SOUL.md']).toMatchObject({ loaded: true, content: 'x' })
    expect(cache.files['MEMORY.md']).toMatchObject({ loaded: false, loading: false, error: 'unsafe workspace file "MEMORY.md"' })
  })

  it('an agent with unsaved files is not read again on expanding; the expanded one collapses', async () => {
    const { model, calls } = await page()
    model.caches.main!.files['USER.md'].content = 'Call me Ann.'
    expect(model.unsavedCount('main')).toBe(1)
    await settle(model.toggle('main'))
    expect(model.state.expanded).toBeNull()
    await settle(model.toggle('main'))
    await settle(model.load())
    expect(calls.map((c) => c.method)).toEqual(['agents.list'])
    expect(model.caches.main!.files['USER.md'].content).toBe('Call me Ann.')
  })

  it.each<[string, number]>([
    ['IDENTITY.md', 1],
    ['SOUL.md', 0],
  ])('saving %s sends it, marks it saved and raises the version %i times', async (name, times) => {
    const { model, calls } = await page()
    const file = model.caches.main!.files[name as 'SOUL.md']
    file.content = '# new'
    await settle(model.saveFile('main', name as 'SOUL.md'))
    expect(calls).toEqual([{ method: 'agents.files.set', params: { agentId: 'main', name, content: '# new' } }])
    expect(file).toMatchObject({ original: '# new', missing: false, saving: false, error: null })
    expect(model.unsavedCount('main')).toBe(0)
    expect(raised()).toBe(times)
  })

  it('keeps the edited text of a file whose save fails', async () => {
    const { model } = await page({ over: { 'agents.files.set': () => Promise.reject(refused('INVALID_REQUEST', 'file too large')) } })
    const file = model.caches.main!.files['SOUL.md']
    file.content = 'Be kinder.'
    await settle(model.saveFile('main', 'SOUL.md'))
    expect(file).toMatchObject({ content: 'Be kinder.', original: 'Be kind.', error: 'file too large', saving: false })
    expect(raised()).toBe(0)
  })
})

describe('a new agent', () => {
  it('creates it under the id of its name, gives it the name, expands it and reads the list again', async () => {
    const { model, calls, gateway } = await page({ idOf: (name) => `gw-${name}` })
    Object.assign(model.form, { name: '  3D Artist ', emoji: ' 🎨 ', workspace: '' })
    await settle(model.create())
    expect(writes(calls)).toEqual(['agents.create', 'config.patch', 'agents.update'])
    expect(calls[0]).toEqual({ method: 'agents.create', params: { name: 'agent-3d-artist', workspace: '~/agent-3d-artist', emoji: '🎨' } })
    // the gateway's id, not the one asked for
    expect(calls.find((c) => c.method === 'agents.update')?.params).toEqual({ agentId: 'gw-agent-3d-artist', name: '3D Artist' })
    expect(model.form).toMatchObject({ name: '', emoji: '', workspace: '', creating: false, error: null })
    expect(model.state.expanded).toBe('gw-agent-3d-artist')
    expect(model.caches['gw-agent-3d-artist']?.files['SOUL.md'].loaded).toBe(true)
    expect(gateway.list.at(-1)?.name).toBe('3D Artist')
    expect(raised()).toBe(1)
  })

  it('uses the workspace typed and a random id for a name with no letters', async () => {
    const { model, calls } = await page()
    Object.assign(model.form, { name: '助手', workspace: ' ~/helpers/zs ' })
    await settle(model.create())
    expect(calls[0]?.params).toEqual({ name: 'agent-0badc0de', workspace: '~/helpers/zs' })
  })

  it.each<[string, string, string]>([
    ['Main', 'main', '"Main" is a reserved name — pick a different one.'],
    ['ＭＡＩＮ', 'main', '"ＭＡＩＮ" is a reserved name — pick a different one.'],
    ['Boss', 'boss', '"Boss" is a reserved name — pick a different one.'],
    ['writer', 'main', 'An agent named "writer" already exists.'],
    ['Coder!', 'main', 'An agent named "Coder!" already exists.'],
  ])('refuses %j (main key %s) and keeps what was typed', async (name, mainKey, text) => {
    const { model, calls } = await page({ mainKey })
    Object.assign(model.form, { name, emoji: '🤖', workspace: '~/x' })
    await settle(model.create())
    expect(model.form).toMatchObject({ name, emoji: '🤖', workspace: '~/x', error: text })
    expect(calls).toEqual([])
  })

  it('after a failed agents.update, raises the version, reads the list again and keeps the form', async () => {
    const { model, calls } = await page({ over: { 'agents.update': () => Promise.reject(refused('INVALID_REQUEST', 'agent "poet" not found')) } })
    model.form.name = 'Poet'
    await settle(model.create())
    expect(writes(calls)).toEqual(['agents.create', 'config.patch', 'agents.update'])
    const afterUpdate = calls.slice(calls.findIndex((c) => c.method === 'agents.update')).map((c) => c.method)
    expect(afterUpdate).toContain('agents.list')
    expect(model.state.agents.map((a) => a.id)).toContain('poet')
    expect(model.form).toMatchObject({ name: 'Poet', error: 'agent "poet" not found', creating: false })
    expect(raised()).toBe(1)
  })

  it.each<[string, FakeAnswers, string, number]>([
    ['the gateway says it is taken', { 'agents.create': () => Promise.reject(refused('INVALID_REQUEST', 'agent "poet" already exists')) }, 'An agent named "Poet" already exists.', 0],
    [
      'the profile write is refused',
      { 'config.patch': () => Promise.reject(refused('UNAVAILABLE', 'rate limit exceeded for config.patch; retry after 41s')) },
      'rate limit exceeded for config.patch; retry after 41s',
      1,
    ],
  ])('when %s, shows why (the version raised only for an agent made)', async (_, over, text, times) => {
    const { model, calls } = await page({ over })
    model.form.name = 'Poet'
    await settle(model.create())
    expect(model.form.error).toContain(text)
    expect(model.form.name).toBe('Poet')
    expect(writes(calls)).not.toContain('agents.update')
    expect(raised()).toBe(times)
  })
})

describe('rename and delete', () => {
  it('renames with the trimmed name, raises the version once and reads the list again', async () => {
    const { model, calls } = await page()
    model.startRename('writer')
    expect(model.rename).toEqual({ id: 'writer', text: 'Writer', opened: 'Writer', refused: null })
    model.rename.text = '  Scribe '
    await settle(model.saveRename())
    expect(calls[0]).toEqual({ method: 'agents.update', params: { agentId: 'writer', name: 'Scribe' } })
    expect(calls[1]?.method).toBe('agents.list')
    expect(model.rename.id).toBeNull()
    expect(model.state.agents.find((a) => a.id === 'writer')?.name).toBe('Scribe')
    expect(raised()).toBe(1)
  })

  it('keeps the field and shows why when a rename fails', async () => {
    const { model } = await page({ over: { 'agents.update': () => Promise.reject(refused('INVALID_REQUEST', 'invalid agents.update params')) } })
    model.startRename('writer')
    model.rename.text = 'Scribe'
    await settle(model.saveRename())
    expect(model.rename).toEqual({ id: 'writer', text: 'Scribe', opened: 'Writer', refused: null })
    expect(model.state.error).toBe('invalid agents.update params')
    expect(raised()).toBe(0)
  })

  it('deletes on the second click with the files, collapses and forgets the agent', async () => {
    const { model, calls } = await page()
    await settle(model.toggle('writer'))
    calls.length = 0
    await settle(model.remove('writer'))
    expect(model.ops.armed).toBe('writer')
    expect(calls).toEqual([])
    await settle(model.remove('writer'))
    expect(calls[0]).toEqual({ method: 'agents.delete', params: { agentId: 'writer', deleteFiles: true } })
    expect(model.state.agents.map((a) => a.id)).toEqual(['main', 'coder'])
    expect(model.caches.writer).toBeUndefined()
    expect(model.state.expanded).toBe('main')
    expect(raised()).toBe(1)
  })

  it('never deletes the default agent', async () => {
    const { model, calls } = await page()
    await settle(model.remove('main'))
    await settle(model.remove('main'))
    expect(calls).toEqual([])
    expect(model.ops.armed).toBeNull()
  })

  it('runs one rename or delete at a time', async () => {
    const update = held<unknown>()
    const { model, calls } = await page({ over: { 'agents.update': () => update.promise } })
    model.startRename('writer')
    model.rename.text = 'Scribe'
    const renaming = model.saveRename()
    await model.remove('coder')
    await model.remove('coder')
    await model.saveRename()
    model.startRename('coder')
    expect(writes(calls)).toEqual(['agents.update'])
    expect(model.ops.armed).toBeNull()
    expect(model.rename.id).toBe('writer')
    update.resolve({ ok: true, agentId: 'writer' })
    await settle(renaming)
    expect(model.ops.running).toBeNull()
  })

  it('keeps a rename field with typed text open: Rename on another agent is refused until it is saved or cancelled', async () => {
    const { model, calls } = await page()
    model.startRename('writer')
    model.rename.text = 'Scribe'
    model.startRename('coder')
    expect(model.rename).toEqual({ id: 'writer', text: 'Scribe', opened: 'Writer', refused: 'coder' })

    model.cancelRename()
    model.startRename('coder')
    expect(model.rename).toEqual({ id: 'coder', text: 'Coder', opened: 'Coder', refused: null })
    expect(writes(calls)).toEqual([])
  })

  it.each([
    ['left as opened', []],
    ['typed back to the name it opened with', ['Scr', 'Writer']],
  ])('lets Rename on another agent replace a field %s', async (_, typed) => {
    const { model } = await page()
    model.startRename('writer')
    for (const text of typed) model.rename.text = text
    model.startRename('coder')
    expect(model.rename).toEqual({ id: 'coder', text: 'Coder', opened: 'Coder', refused: null })
  })
})
