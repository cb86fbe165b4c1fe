// @vitest-environment happy-dom
// The Automation page as drawn, on a scripted gateway and shell: the rows by the test ids the
// window tests use, the buttons and their titles, the panels, the failure and the notice, and the
// rounds ending when the page is left.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { fakeGateway, type FakeAnswers } from '@/bridge/gateway.fixtures'
import type { GatewayCronJob } from '@/bridge/gatewayMethodMap'

const RAN = new Date(2026, 6, 1, 9, 5).getTime()

const daily: GatewayCronJob = {
  id: 'daily',
  name: 'Morning brief',
  enabled: true,
  createdAtMs: 1,
  updatedAtMs: 1,
  schedule: { kind: 'cron', expr: '30 9 * * 1-5' },
  sessionTarget: 'isolated',
  wakeMode: 'now',
  payload: { kind: 'agentTurn', message: 'Summarise the news' },
  state: { lastRunAtMs: RAN, nextRunAtMs: RAN + 86_400_000, lastStatus: 'error', lastError: 'model timed out' },
}
const paused: GatewayCronJob = {
  ...daily,
  id: 'paused',
  name: 'Old digest',
  enabled: false,
  schedule: { kind: 'every', everyMs: 7_200_000 },
  state: {},
}

let commandAnswers: Record<string, unknown> = {}
let gateway = fakeGateway({})
vi.mock('@/bridge', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => gateway.invoke(cmd as never, args as never) }))

const { default: AutomationPage } = await import('./AutomationPage.vue')

let page: VueWrapper | null = null
afterEach(() => {
  page?.unmount()
  page = null
  vi.useRealTimers()
})

async function show(answers: FakeAnswers = {}, commands: Record<string, unknown> = {}): Promise<VueWrapper> {
  commandAnswers = {
    cron_output_compatible: true,
    list_managed_cron_outputs: [
      { conversationId: 'agent:ops:cron:daily', jobId: 'daily', taskName: 'x', createdAtMs: 1, routeVersion: 1, routeEffectiveAtMs: 1, output: { mode: 'main' } },
    ],
    sync_cron_outputs: { compatible: true, imported: 0, skipped: 0, conversationIds: [], messageIds: [], removedMessageIds: [] },
    latest_cron_output_result: { content: 'Today: sunny.' },
    ...commands,
  }
  gateway = fakeGateway(
    {
      'cron.list': { jobs: [daily, paused], total: 2, offset: 0, limit: 200, hasMore: false, nextOffset: null },
      'channels.status': { channelLabels: {} },
      'cron.update': {},
      ...answers,
    },
    (cmd) => {
      const answer = commandAnswers[cmd]
      if (answer === undefined) throw new Error(`unexpected command ${cmd}`)
      return typeof answer === 'function' ? (answer as () => unknown)() : answer
    },
  )
  page = mount(AutomationPage, { attachTo: document.body })
  await flushPromises()
  return page
}

const byId = (w: VueWrapper, id: string) => w.find(`[data-testid="${id}"]`)
const inRow = (w: VueWrapper, job: string, id: string) => w.find(`[data-testid="cron-row-${job}"] [data-testid="${id}"]`)

describe('the Automation page', () => {
  it('lists every job with its state, output and schedule, and the buttons that fit it', async () => {
    const w = await show()
    expect(byId(w, 'page-cron').exists()).toBe(true)
    expect(w.findAll('[data-testid^="cron-row-"]').map((r) => r.attributes('data-testid'))).toEqual(['cron-row-daily', 'cron-row-paused'])
    expect(byId(w, 'automation-count').text()).toBe('2 total')

    expect(inRow(w, 'daily', 'cron-status').text()).toBe('Enabled')
    expect(inRow(w, 'daily', 'cron-output').text()).toBe('main conversation')
    expect(inRow(w, 'daily', 'cron-schedule').text()).toBe('weekdays at 09:30')
    expect(byId(w, 'cron-row-daily').text()).toContain('next 02/07/2026, 09:05')
    expect(inRow(w, 'daily', 'cron-execution').text()).toBe('failed')
    expect(inRow(w, 'daily', 'cron-error').text()).toBe('model timed out')
    expect(inRow(w, 'daily', 'cron-pause').attributes('title')).toBe('停用任务')
    expect(inRow(w, 'daily', 'cron-resume').exists()).toBe(false)
    expect(inRow(w, 'daily', 'cron-delete').attributes('title')).toBe('删除任务')
    expect(inRow(w, 'daily', 'cron-details').attributes('title')).toBe('任务详情')
    expect(inRow(w, 'daily', 'cron-latest').text()).toBe('View latest result')

    expect(inRow(w, 'paused', 'cron-status').text()).toBe('Disabled')
    expect(inRow(w, 'paused', 'cron-output').text()).toBe('legacy task')
    expect(inRow(w, 'paused', 'cron-schedule').text()).toBe('every 2 h')
    expect(byId(w, 'cron-row-paused').text()).toContain("Hasn't run yet.")
    expect(inRow(w, 'paused', 'cron-resume').attributes('title')).toBe('启用任务')
    expect(inRow(w, 'paused', 'cron-latest').exists()).toBe(false)
    expect(w.text()).toContain('This page only manages existing jobs.')
  })

  it('resumes a job through the button, and shows a refused action above the list with the job kept', async () => {
    const w = await show()
    await inRow(w, 'paused', 'cron-resume').trigger('click')
    await flushPromises()
    expect(gateway.calls.find((c) => c.method === 'cron.update')?.params).toEqual({ id: 'paused', patch: { enabled: true } })
    expect(byId(w, 'automation-error').exists()).toBe(false)

    gateway = fakeGateway({ 'cron.run': () => Promise.reject('job is already running') }, () => null)
    await inRow(w, 'daily', 'cron-run').trigger('click')
    await flushPromises()
    expect(byId(w, 'automation-error').text()).toBe('job is already running')
    expect(byId(w, 'cron-row-daily').exists()).toBe(true)
  })

  it('opens the details and the latest result of a job', async () => {
    const w = await show()
    await inRow(w, 'daily', 'cron-details').trigger('click')
    const details = inRow(w, 'daily', 'cron-details-panel')
    expect(details.text()).toContain('执行时间')
    expect(details.text()).toContain('weekdays at 09:30')
    expect(byId(w, 'cron-details-destination').text()).toBe('ops 专属对话')
    expect(byId(w, 'cron-details-status').text()).toBe('失败执行超时，请稍后重试。')

    await inRow(w, 'daily', 'cron-latest').trigger('click')
    await flushPromises()
    expect(byId(w, 'cron-latest-panel').text()).toContain('Latest Velmora result')
    expect(byId(w, 'cron-latest-text').text()).toBe('Today: sunny.')
    await inRow(w, 'daily', 'cron-latest').trigger('click')
    expect(byId(w, 'cron-latest-panel').exists()).toBe(false)
  })

  it('shows the notice while the routes cannot be read, with the jobs still listed', async () => {
    const w = await show({}, { list_managed_cron_outputs: () => Promise.reject('database is locked') })
    expect(byId(w, 'automation-notice').text()).toBe(
      'Output destinations are temporarily unavailable. Scheduled tasks are still listed.',
    )
    expect(inRow(w, 'daily', 'cron-output').text()).toBe('checking output')
    expect(byId(w, 'cron-row-paused').exists()).toBe(true)
  })

  it('says why the jobs could not be read in the Jobs card’s place, and reads again on Refresh', async () => {
    let fail = true
    const w = await show({
      'cron.list': () =>
        fail ? Promise.reject('gateway not reachable') : { jobs: [daily], total: 1, offset: 0, limit: 200, hasMore: false, nextOffset: null },
    })
    const error = byId(w, 'automation-load-error')
    expect(error.text()).toContain("Couldn't load cron jobs.")
    expect(error.text()).toContain('gateway not reachable')
    expect(error.element.parentElement?.dataset.testid).toBe('page-cron')
    expect(byId(w, 'automation-jobs').exists()).toBe(false)
    fail = false
    await byId(w, 'automation-retry').trigger('click')
    await flushPromises()
    expect(byId(w, 'automation-load-error').exists()).toBe(false)
    expect(byId(w, 'automation-jobs').findAll('[data-testid^="cron-row-"]')).toHaveLength(1)
  })

  it('reads every 30 s while shown and stops when left', async () => {
    vi.useFakeTimers()
    const w = await show()
    const lists = () => gateway.calls.filter((c) => c.method === 'cron.list').length
    expect(lists()).toBe(1)
    await vi.advanceTimersByTimeAsync(30_000)
    expect(lists()).toBe(2)
    w.unmount()
    page = null
    await vi.advanceTimersByTimeAsync(120_000)
    expect(lists()).toBe(2)
  })
})
