// The Automation page's model on a scripted gateway and shell with fake timers: what showing
// reads, the output metadata and its failures, each action and the one-at-a-time rule, the
// refresh after Run now, the periodic round, and the latest result.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fakeGateway, type FakeAnswers } from '@/bridge/gateway.fixtures'
import type { GatewayCronJob } from '@/bridge/gatewayMethodMap'
import type { CronOutputJob, SyncCronOutputsResult } from '@/bridge/records'
import type { Invoke } from '@/bridge/typed'
import { REMOVAL_UNCONFIRMED } from '@/bridge/wrappers'
import { automationPorts, createAutomationPage, ROUND_MS, RUN_FOLLOW_UP_MS, type AutomationPage } from './automationModel'

const RAN = new Date(2026, 6, 1, 9, 5).getTime()
const VERIFY = "Couldn't verify this task's output destination. Refresh and try again."

function job(id: string, over: Partial<GatewayCronJob> = {}): GatewayCronJob {
  return {
    id,
    name: `Job ${id}`,
    enabled: true,
    createdAtMs: 1,
    updatedAtMs: 1,
    schedule: { kind: 'every', everyMs: 3_600_000 },
    sessionTarget: 'isolated',
    wakeMode: 'now',
    payload: { kind: 'agentTurn', message: `Task ${id}` },
    state: { lastRunAtMs: RAN, lastStatus: 'ok' },
    ...over,
  }
}

function route(jobId: string, output: CronOutputJob['output'], over: Partial<CronOutputJob> = {}): CronOutputJob {
  return {
    conversationId: `agent:ops:cron:${jobId}`,
    jobId,
    taskName: jobId,
    createdAtMs: 1,
    routeVersion: 1,
    routeEffectiveAtMs: 1,
    output,
    ...over,
  }
}

// a: managed, to its conversation; b: a legacy task; c: managed, to DingTalk, not delivered
const A = job('a')
const B = job('b', { delivery: { mode: 'announce', channel: 'dingtalk', to: 'user:1' } })
const C = job('c', { state: { lastRunAtMs: RAN, lastStatus: 'ok', lastDelivered: false, lastDeliveryError: 'e'.repeat(300) } })
const ROUTES = [route('a', { mode: 'main' }), route('c', { mode: 'external', channel: 'dingtalk', target: 'user:9' })]
const SYNCED: SyncCronOutputsResult = {
  compatible: true,
  imported: 0,
  skipped: 0,
  conversationIds: [],
  messageIds: [],
  removedMessageIds: [],
}

const listed = (jobs: GatewayCronJob[]) => ({ jobs, total: jobs.length, offset: 0, limit: 200, hasMore: false, nextOffset: null })

const ANSWERS: FakeAnswers = {
  'cron.list': listed([A, B, C]),
  'channels.status': { channelLabels: { dingtalk: 'DingTalk' } },
  'cron.update': {},
  'cron.remove': { ok: true, removed: true },
  'cron.run': { ok: true, enqueued: true },
  'chat.history': { sessionKey: 'k', messages: [] },
}

type CommandAnswer = unknown | ((args: Record<string, unknown>) => unknown)

const COMMANDS: Record<string, CommandAnswer> = {
  cron_output_compatible: true,
  list_managed_cron_outputs: ROUTES,
  sync_cron_outputs: SYNCED,
  remove_managed_cron: { removed: true, sync: SYNCED },
  latest_cron_output_result: null,
}

// A reply held until the test gives it.
function held() {
  const pending: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = []
  const answer = () => new Promise((resolve, reject) => pending.push({ resolve, reject }))
  return { answer, pending }
}

const shown: AutomationPage[] = []

// The model on the scripted gateway; `log` lists every gateway method and shell command in the
// order sent (the background read of the channel labels left out), `sent` what they were sent.
function setup(answers: FakeAnswers = {}, commands: Record<string, CommandAnswer> = {}) {
  const table = { ...COMMANDS, ...commands }
  const gateway = fakeGateway({ ...ANSWERS, ...answers }, (cmd, args) => {
    if (!(cmd in table)) throw new Error(`unexpected command ${cmd}`)
    const answer = table[cmd]
    return typeof answer === 'function' ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer
  })
  const log: string[] = []
  const sent: Array<[string, unknown]> = []
  const invoke = ((cmd: string, args: Record<string, unknown> = {}) => {
    const name = cmd === 'gateway_request' ? (args.method as string) : cmd
    const params = cmd === 'gateway_request' ? args.params : args
    if (name !== 'channels.status') {
      log.push(name)
      sent.push([name, params])
    }
    return gateway.invoke(cmd as never, args as never)
  }) as unknown as Invoke
  const model = createAutomationPage(automationPorts(invoke))
  shown.push(model)
  const take = () => log.splice(0, log.length)
  return { model, log, sent, take }
}

const SHOW_READS = ['cron.list', 'cron_output_compatible', 'list_managed_cron_outputs', 'sync_cron_outputs', 'list_managed_cron_outputs']
const RELOAD = ['cron.list', 'cron_output_compatible', 'list_managed_cron_outputs', 'sync_cron_outputs', 'list_managed_cron_outputs']

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'debug').mockImplementation(() => {})
})
afterEach(() => {
  for (const model of shown.splice(0)) model.dispose()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const settle = () => vi.advanceTimersByTimeAsync(0)
const labels = (model: AutomationPage) => model.rows.value.map((r) => [r.id, r.output])

describe('showing the page', () => {
  it('reads every job, the routes with a sync, and labels each job by its route', async () => {
    const { model, log, sent } = setup()
    await model.show()
    await settle()
    expect(log).toEqual(SHOW_READS)
    expect(sent[0]).toEqual(['cron.list', { includeDisabled: true }])
    expect(labels(model)).toEqual([
      ['a', 'main conversation'],
      ['b', 'legacy task'],
      ['c', 'DingTalk output'],
    ])
    expect(model.metadataUnavailable.value).toBe(false)
    const c = model.rows.value[2]
    expect(c?.delivery?.kind).toBe('notDelivered')
    expect(c?.delivery?.detail).toHaveLength(240)
    // a legacy task's delivery is not this program's to report
    expect(model.rows.value[1]?.delivery).toBeNull()
  })

  it('does not sync when the gateway cannot give the runs', async () => {
    const { model, log } = setup({}, { cron_output_compatible: false })
    await model.show()
    expect(log).toEqual(['cron.list', 'cron_output_compatible', 'list_managed_cron_outputs'])
    expect(model.state.metaLoaded).toBe(true)
  })

  it('keeps a failure to read the jobs, while the routes still load', async () => {
    const { model } = setup({ 'cron.list': () => Promise.reject('gateway said no') })
    await model.show()
    expect(model.state).toMatchObject({ loadError: 'gateway said no', loaded: true, loading: false, metaLoaded: true })
  })
})

describe('output metadata that cannot be trusted', () => {
  it.each<[string, Record<string, CommandAnswer>]>([
    ['a retirement under way', { list_managed_cron_outputs: [...ROUTES, route('old', { mode: 'main' }, { retiredAtMs: -1 })] }],
    ['the routes unreadable', { list_managed_cron_outputs: () => Promise.reject('database is locked') }],
  ])('%s: every label reads "checking output", the notice shows, delete is refused and the job stays', async (_, commands) => {
    const { model, take } = setup({}, commands)
    await model.show()
    expect(model.rows.value.map((r) => r.output)).toEqual(['checking output', 'checking output', 'checking output'])
    expect(model.metadataUnavailable.value).toBe(true)
    take()

    await model.remove('a')
    // the routes were read again first, without a sync
    expect(take()).toEqual(['cron_output_compatible', 'list_managed_cron_outputs'])
    expect(model.state.actionError).toBe(VERIFY)
    expect(model.rows.value.map((r) => r.id)).toEqual(['a', 'b', 'c'])
    expect(model.state.running).toBeNull()
  })

  it('after a failed sync, delete reads the routes again and goes ahead when they come', async () => {
    const { model, take } = setup({}, { sync_cron_outputs: () => Promise.reject('sync failed') })
    await model.show()
    expect(model.rows.value.map((r) => r.output)).toEqual(['checking output', 'checking output', 'checking output'])
    expect(model.metadataUnavailable.value).toBe(true)
    take()
    await model.remove('a')
    expect(take().slice(0, 3)).toEqual(['cron_output_compatible', 'list_managed_cron_outputs', 'remove_managed_cron'])
    expect(model.state.actionError).toBeNull()
  })

  it('delete during a refresh waits for it instead of reading twice', async () => {
    const { answer, pending } = held()
    const { model, take } = setup({}, { list_managed_cron_outputs: answer })
    const showing = model.show()
    await settle()
    expect(model.state.metaLoaded).toBe(false)
    take()
    const removing = model.remove('a')
    await settle()
    pending[0]?.resolve(ROUTES)
    await settle()
    pending[1]?.resolve(ROUTES)
    await settle()
    // the refresh under way brought the routes: no read of its own before the removal
    expect(take()).toEqual(['sync_cron_outputs', 'list_managed_cron_outputs', 'remove_managed_cron', ...RELOAD.slice(0, 3)])
    pending[2]?.resolve(ROUTES)
    await settle()
    pending[3]?.resolve(ROUTES)
    await Promise.all([showing, removing])
    expect(take()).toEqual(RELOAD.slice(3))
    expect(model.state.actionError).toBeNull()
  })

  it('refuses the latest result too, with the verification text', async () => {
    const { model, take } = setup({}, { list_managed_cron_outputs: () => Promise.reject('database is locked') })
    await model.show()
    take()
    model.toggleResult('a')
    await settle()
    expect(take()).toEqual(['cron_output_compatible', 'list_managed_cron_outputs'])
    expect(model.result).toMatchObject({ jobId: 'a', loading: false, text: null, error: VERIFY })
  })

  it('shows the notice for a sync that reports a problem, but keeps the routes it read', async () => {
    const { model } = setup({}, { sync_cron_outputs: { ...SYNCED, operationalError: 'run log unreadable' } })
    await model.show()
    expect(model.metadataUnavailable.value).toBe(true)
    expect(labels(model)[0]).toEqual(['a', 'main conversation'])
  })

  it('drops the notice when the sync finished the retirement', async () => {
    let reads = 0
    const retiring = [...ROUTES, route('old', { mode: 'main' }, { retiredAtMs: -1 })]
    const { model } = setup({}, { list_managed_cron_outputs: () => (reads++ === 0 ? retiring : ROUTES) })
    await model.show()
    expect(model.metadataUnavailable.value).toBe(false)
    expect(labels(model)[0]).toEqual(['a', 'main conversation'])
  })

  it('keeps the notice for a sync problem when the same sync finished the retirement', async () => {
    let reads = 0
    const retiring = [...ROUTES, route('old', { mode: 'main' }, { retiredAtMs: -1 })]
    const { model } = setup(
      {},
      {
        list_managed_cron_outputs: () => (reads++ === 0 ? retiring : ROUTES),
        sync_cron_outputs: { ...SYNCED, operationalError: 'run log unreadable' },
      },
    )
    await model.show()
    expect(model.state.metaError).toBe('run log unreadable')
    expect(model.metadataUnavailable.value).toBe(true)
    expect(labels(model)[0]).toEqual(['a', 'main conversation'])
  })
})

describe('a refresh after the first', () => {
  it('keeps the labels and the notice shown until the new answers come', async () => {
    const { answer, pending } = held()
    let hold = false
    const { model } = setup({}, { list_managed_cron_outputs: () => (hold ? answer() : ROUTES) })
    await model.show()
    const before = labels(model)
    hold = true
    await vi.advanceTimersByTimeAsync(ROUND_MS)
    expect(labels(model)).toEqual(before)
    expect(model.state.metaLoaded).toBe(true)
    // the routes unreadable before and after the sync
    pending[0]?.reject('database is locked')
    await settle()
    expect(labels(model).map(([, output]) => output)).toEqual(['checking output', 'checking output', 'checking output'])
    pending[1]?.reject('database is locked')
    await settle()
    expect(model.metadataUnavailable.value).toBe(true)

    // a failure stays shown through the next round's wait as well
    await vi.advanceTimersByTimeAsync(ROUND_MS)
    expect(model.metadataUnavailable.value).toBe(true)
    expect(labels(model).map(([, output]) => output)).toEqual(['checking output', 'checking output', 'checking output'])
    pending[2]?.resolve(ROUTES)
    await settle()
    pending[3]?.resolve(ROUTES)
    await settle()
    expect(labels(model)).toEqual(before)
    expect(model.metadataUnavailable.value).toBe(false)
  })

  it('keeps the notice of a sync problem through the next sync', async () => {
    const { answer, pending } = held()
    let hold = false
    const problem = { ...SYNCED, operationalError: 'run log unreadable' }
    const { model } = setup({}, { sync_cron_outputs: () => (hold ? answer() : problem) })
    await model.show()
    expect(model.metadataUnavailable.value).toBe(true)
    hold = true
    await vi.advanceTimersByTimeAsync(ROUND_MS)
    expect(pending).toHaveLength(1)
    expect(model.metadataUnavailable.value).toBe(true)
    expect(labels(model)[0]).toEqual(['a', 'main conversation'])
    pending[0]?.resolve(SYNCED)
    await settle()
    expect(model.metadataUnavailable.value).toBe(false)
  })

  it('delete during a round waits for the routes it brings', async () => {
    const { answer, pending } = held()
    let hold = false
    const { model, take } = setup({}, { list_managed_cron_outputs: () => (hold ? answer() : ROUTES) })
    await model.show()
    hold = true
    await vi.advanceTimersByTimeAsync(ROUND_MS)
    take()
    const removing = model.remove('a')
    await settle()
    expect(take()).toEqual([])
    pending[0]?.resolve(ROUTES)
    await settle()
    // the route of 'a' is gone by now: it is a legacy task's removal
    pending[1]?.resolve([ROUTES[1]])
    await settle()
    expect(take()).toEqual(['sync_cron_outputs', 'list_managed_cron_outputs', 'cron.remove', ...RELOAD.slice(0, 3)])
    pending[2]?.resolve(ROUTES)
    await settle()
    pending[3]?.resolve(ROUTES)
    await removing
    expect(model.state.actionError).toBeNull()
  })
})

describe('pause and resume', () => {
  it.each<[string, boolean]>([
    ['pause', false],
    ['resume', true],
  ])('%s sends the change as a patch, then reads the jobs and the routes with a sync', async (_, enabled) => {
    const { model, sent, take } = setup()
    await model.show()
    take()
    sent.splice(0)
    await model.setEnabled('a', enabled)
    expect(take()).toEqual(['cron.update', ...RELOAD])
    expect(sent[0]).toEqual(['cron.update', { id: 'a', patch: { enabled } }])
    expect(model.state.actionError).toBeNull()
  })

  it('a refused change shows its text above the list and the job stays', async () => {
    const refusal = 'backend error (0): {"code":"INVALID_REQUEST","message":"invalid cron.update params"}'
    const { model, take } = setup({ 'cron.update': () => Promise.reject(refusal) })
    await model.show()
    take()
    await model.setEnabled('a', false)
    expect(model.state.actionError).toBe('invalid cron.update params')
    expect(take()).toEqual(['cron.update'])
    expect(model.rows.value.map((r) => r.id)).toEqual(['a', 'b', 'c'])
  })

  it('one action at a time: others are refused while one runs, and all buttons wait', async () => {
    const { answer, pending } = held()
    const { model, take } = setup({ 'cron.update': answer })
    await model.show()
    take()
    const pausing = model.setEnabled('a', false)
    expect(model.state.running).toMatchObject({ kind: 'state', jobId: 'a' })
    expect(model.busy.value).toBe(true)
    await model.runNow('b')
    await model.remove('c')
    expect(take()).toEqual(['cron.update'])
    pending[0]?.resolve({})
    await pausing
    expect(model.state.running).toBeNull()
  })
})

describe('delete', () => {
  it.each<[string, string, string, unknown]>([
    ['a managed job through the managed removal', 'a', 'remove_managed_cron', { jobId: 'a' }],
    ['a legacy task on the gateway', 'b', 'cron.remove', { id: 'b' }],
  ])('removes %s, closes its panels and reads again', async (_, id, call, params) => {
    const { model, sent, take } = setup()
    await model.show()
    model.toggleDetails(id)
    model.toggleResult(id)
    await settle()
    take()
    sent.splice(0)
    await model.remove(id)
    expect(take()).toEqual([call, ...RELOAD])
    expect(sent[0]).toEqual([call, params])
    expect(model.state.detailsFor).toBeNull()
    expect(model.result.jobId).toBeNull()
    expect(model.state.actionError).toBeNull()
  })

  it.each<[string, unknown, string]>([
    ['its own words', { removed: false, sync: SYNCED, operationalError: 'job still scheduled on the gateway' }, 'job still scheduled on the gateway'],
    ['the unconfirmed removal', { removed: false, sync: SYNCED }, REMOVAL_UNCONFIRMED],
  ])('a managed removal not confirmed fails with %s and the job stays listed', async (_, reply, text) => {
    const { model, take } = setup({}, { remove_managed_cron: reply })
    await model.show()
    take()
    await model.remove('a')
    expect(model.state.actionError).toBe(text)
    expect(take()).toEqual(['remove_managed_cron'])
    expect(model.rows.value.map((r) => r.id)).toContain('a')
  })
})

describe('run now', () => {
  it('runs the job, reads again, and once more 15 s later with the open result', async () => {
    const { model, sent, take } = setup()
    await model.show()
    model.toggleResult('b')
    await settle()
    take()
    sent.splice(0)
    await model.runNow('b')
    await settle()
    expect(sent[0]).toEqual(['cron.run', { id: 'b' }])
    expect(take()).toEqual(['cron.run', ...RELOAD, 'chat.history'])

    await vi.advanceTimersByTimeAsync(RUN_FOLLOW_UP_MS - 1)
    expect(take()).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(take()).toEqual([...RELOAD, 'chat.history'])
    expect(model.pendingFollowUps()).toBe(0)
  })

  it('leaving the page within 15 s leaves no refresh behind', async () => {
    const { model, take } = setup()
    await model.show()
    await model.runNow('a')
    take()
    expect(model.pendingFollowUps()).toBe(1)
    await vi.advanceTimersByTimeAsync(10_000)
    model.dispose()
    await vi.advanceTimersByTimeAsync(10 * ROUND_MS)
    expect(take()).toEqual([])
    expect(vi.getTimerCount()).toBe(0)
  })

  it('skips the later refresh when an action runs at that moment', async () => {
    const { answer, pending } = held()
    const { model, take } = setup({ 'cron.update': answer })
    await model.show()
    await model.runNow('a')
    await vi.advanceTimersByTimeAsync(RUN_FOLLOW_UP_MS - 1000)
    const pausing = model.setEnabled('b', false)
    take()
    await vi.advanceTimersByTimeAsync(1000)
    expect(take()).toEqual([])
    pending[0]?.resolve({})
    await pausing
  })
})

describe('the periodic round', () => {
  it('reads every 30 s, skips a round while an action runs or the jobs load, and stops when left', async () => {
    const update = held()
    let holdList = false
    const list = held()
    const { model, take } = setup({
      'cron.update': update.answer,
      'cron.list': () => (holdList ? list.answer() : listed([A, B, C])),
    })
    await model.show()
    take()
    await vi.advanceTimersByTimeAsync(ROUND_MS)
    expect(take()).toEqual(RELOAD)

    const pausing = model.setEnabled('a', false)
    take()
    await vi.advanceTimersByTimeAsync(ROUND_MS)
    expect(take()).toEqual([])
    update.pending[0]?.resolve({})
    await pausing
    take()

    holdList = true
    void model.refreshNow()
    await settle()
    take()
    await vi.advanceTimersByTimeAsync(ROUND_MS)
    expect(take()).toEqual([])
    list.pending[0]?.resolve(listed([A]))
    await settle()
    expect(model.rows.value.map((r) => r.id)).toEqual(['a'])

    model.dispose()
    await vi.advanceTimersByTimeAsync(5 * ROUND_MS)
    expect(take()).toEqual([])
  })
})

describe('the latest result', () => {
  const image = { type: 'image', source: { data: 'AAAA' } }
  const history = (...messages: unknown[]) => ({ sessionKey: 'k', messages })

  it.each<[string, string, Record<string, CommandAnswer>, FakeAnswers['chat.history'], string[], string | null, string | null]>([
    ['the local copy of a managed job', 'a', { latest_cron_output_result: { content: ' Local reply ' } }, history(), ['latest_cron_output_result'], 'Local reply', null],
    [
      'the history when the local copy is empty',
      'a',
      { latest_cron_output_result: { content: '   ' } },
      history({ role: 'assistant', content: [{ type: 'text', text: 'From the gateway' }] }),
      ['latest_cron_output_result', 'chat.history'],
      'From the gateway',
      null,
    ],
    [
      'none for a last reply of only images',
      'a',
      {},
      history({ role: 'assistant', content: 'older' }, { role: 'assistant', content: [image] }),
      ['latest_cron_output_result', 'chat.history'],
      null,
      null,
    ],
    ['the history of a legacy task', 'b', {}, history({ role: 'assistant', content: 'Legacy' }), ['chat.history'], 'Legacy', null],
    [
      'the local failure when the history has nothing',
      'a',
      { latest_cron_output_result: () => Promise.reject('store unreadable') },
      history(),
      ['latest_cron_output_result', 'chat.history'],
      null,
      'store unreadable',
    ],
    [
      'the history when the local copy failed',
      'a',
      { latest_cron_output_result: () => Promise.reject('store unreadable') },
      history({ role: 'assistant', content: 'Still here' }),
      ['latest_cron_output_result', 'chat.history'],
      'Still here',
      null,
    ],
    [
      'the local failure before the history’s',
      'a',
      { latest_cron_output_result: () => Promise.reject('store unreadable') },
      () => Promise.reject('history refused'),
      ['latest_cron_output_result', 'chat.history'],
      null,
      'store unreadable',
    ],
    ['the history’s own failure', 'b', {}, () => Promise.reject('history refused'), ['chat.history'], null, 'history refused'],
  ])('%s', async (_, id, commands, chatHistory, calls, text, error) => {
    const { model, sent, take } = setup({ 'chat.history': chatHistory }, commands)
    await model.show()
    take()
    sent.splice(0)
    model.toggleResult(id)
    expect(model.result.loading).toBe(true)
    await settle()
    expect(take()).toEqual(calls)
    expect(model.result).toMatchObject({ jobId: id, loading: false, text, error })
    const historyCall = sent.find(([name]) => name === 'chat.history')
    if (historyCall) {
      const key = id === 'a' ? 'agent:ops:cron:a' : 'agent:main:cron:b'
      expect(historyCall[1]).toEqual({ sessionKey: key, limit: 12 })
    }
  })

  it('titles the panel by where the result comes from', async () => {
    const { model } = setup()
    await model.show()
    model.toggleResult('a')
    expect(model.resultFromCopy.value).toBe(true)
    model.toggleResult('b')
    expect(model.resultFromCopy.value).toBe(false)
  })

  it('only the newest load counts, and only while its panel is open', async () => {
    const { answer, pending } = held()
    const { model } = setup({ 'chat.history': answer })
    await model.show()
    model.toggleResult('b')
    await settle()
    model.toggleResult('b')
    expect(model.result.jobId).toBeNull()
    pending[0]?.resolve(history({ role: 'assistant', content: 'late' }))
    await settle()
    expect(model.result).toMatchObject({ jobId: null, text: null, loading: false })

    model.toggleResult('b')
    await settle()
    model.toggleResult('c')
    await settle()
    pending[1]?.resolve(history({ role: 'assistant', content: 'for b' }))
    await settle()
    expect(model.result).toMatchObject({ jobId: 'c', loading: true, text: null })
    pending[2]?.resolve(history({ role: 'assistant', content: 'for c' }))
    await settle()
    expect(model.result).toMatchObject({ jobId: 'c', loading: false, text: 'for c' })
  })
})

describe('the details', () => {
  it('toggle for one job at a time and read the job with its route', async () => {
    const { model } = setup()
    await model.show()
    model.toggleDetails('c')
    expect(model.details.value).toMatchObject({
      schedule: 'every 1 h',
      task: 'Task c',
      destination: '钉钉 · 9',
      status: { label: '发送失败', detail: '发送失败，请检查结果渠道和接收目标。' },
    })
    model.toggleDetails('b')
    expect(model.details.value?.destination).toBe('钉钉 · 1')
    model.toggleDetails('b')
    expect(model.details.value).toBeNull()
  })
})
