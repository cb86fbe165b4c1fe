// The Automation page: the gateway's scheduled jobs (`cron.list`) joined with the output routes
// this program keeps for the jobs it manages (`list_managed_cron_outputs`). The user pauses,
// resumes, deletes or runs a job, and reads its details and its latest result; jobs are created
// and changed in the chat. The page draws `state`, `rows`, `details` and `result`; everything
// outside it comes through `AutomationPorts`, the timers among them.
//
// One action runs at a time and disables every job's buttons. A failure never hides the jobs:
// a failed action is shown above the list, and while the output routes cannot be read every
// job's output reads "checking output" and what depends on the route (delete, the latest
// result) is refused rather than guessed.
import { computed, reactive } from 'vue'
import { gatewayMethods } from '@/bridge/gateway'
import type { ChannelsStatusReply, ChatHistoryReply, CronListReply, GatewayCronJob } from '@/bridge/gatewayMethodMap'
import type { CronLatestResult, CronOutputJob, SyncCronOutputsResult } from '@/bridge/records'
import type { Invoke } from '@/bridge/typed'
import { commandWrappers } from '@/bridge/wrappers'
import { t } from '@/i18n'
import { gatewayFailureKey, refusalMessage } from '@/logic/gwerr'
import { Newest } from '@/logic/newest'
import { isObject } from '@/logic/objects'
import {
  activeRoutes,
  deliveryStatus,
  destination,
  executionBadge,
  jobMessage,
  lastAssistantText,
  lastError,
  lastRunAt,
  lastStatus,
  localTime,
  nextRunAt,
  outputLabel,
  outputModeOf,
  resultSessionKey,
  retirementUnderWay,
  scheduleSummary,
  statusLabel,
  type Badge,
  type Delivery,
  type StatusLabel,
} from './jobRules'
import { RefreshSchedule, windowTimers, type TimerPorts } from './refreshSchedule'

export const ROUND_MS = 30_000
// After Run now, the page reads again this much later, when the run has likely finished.
export const RUN_FOLLOW_UP_MS = 15_000
export const RESULT_HISTORY_LIMIT = 12

export interface AutomationPorts {
  // Every job, the disabled ones too.
  cronList(): Promise<CronListReply>
  cronSetEnabled(id: string, enabled: boolean): Promise<unknown>
  cronRemove(id: string): Promise<unknown>
  cronRun(id: string): Promise<unknown>
  chatHistory(sessionKey: string): Promise<ChatHistoryReply>
  channelsStatus(): Promise<ChannelsStatusReply>
  // Whether the gateway keeps the run records the output sync reads.
  outputCompatible(): Promise<boolean>
  listOutputs(): Promise<CronOutputJob[]>
  syncOutputs(): Promise<SyncCronOutputsResult>
  // Fails when the removal was not confirmed.
  removeManaged(jobId: string): Promise<unknown>
  latestResult(jobId: string): Promise<CronLatestResult | null>
  timers: TimerPorts
}

export function automationPorts(invoke: Invoke, timers: TimerPorts = windowTimers): AutomationPorts {
  const gateway = gatewayMethods(invoke)
  const commands = commandWrappers(invoke)
  return {
    cronList: () => gateway.cronList({ includeDisabled: true }),
    // The gateway takes the change as a patch; `enabled` beside the id is refused.
    cronSetEnabled: (id, enabled) => gateway.cronUpdate({ id, patch: { enabled } }),
    cronRemove: (id) => gateway.cronRemove(id),
    cronRun: (id) => gateway.cronRun(id),
    chatHistory: (sessionKey) => gateway.chatHistory(sessionKey, RESULT_HISTORY_LIMIT),
    channelsStatus: () => gateway.channelsStatus(),
    outputCompatible: () => invoke('cron_output_compatible'),
    listOutputs: () => invoke('list_managed_cron_outputs'),
    syncOutputs: () => commands.syncCronOutputs(),
    removeManaged: (jobId) => commands.removeManagedCron(jobId),
    latestResult: (jobId) => invoke('latest_cron_output_result', { jobId }),
    timers,
  }
}

export type ActionKind = 'state' | 'delete' | 'run'

export interface RunningAction {
  n: number
  kind: ActionKind
  jobId: string
}

export interface AutomationState {
  jobs: GatewayCronJob[]
  // The jobs are being read.
  loading: boolean
  // The jobs have been read once (or failed once).
  loaded: boolean
  loadError: string | null
  // The output rows as last read.
  outputs: CronOutputJob[]
  // The output routes are known: the rows were read and no retirement is under way.
  metaLoaded: boolean
  // Why the output metadata could not be read (only its presence is shown).
  metaError: string | null
  channelLabels: Record<string, string>
  running: RunningAction | null
  actionError: string | null
  // The job whose details are open.
  detailsFor: string | null
}

export interface ResultPanel {
  // The job whose latest result is open.
  jobId: string | null
  loading: boolean
  text: string | null
  error: string | null
}

export interface JobRow {
  id: string
  name: string
  enabled: boolean
  output: string
  schedule: string
  next: string | null
  // None before the first run.
  lastRun: string | null
  execution: Badge | null
  delivery: Delivery | null
  // The run's error, after a failed run.
  error: string | null
  message: string | null
  // Has an output route of this program's.
  managed: boolean
}

export interface JobDetails {
  schedule: string
  task: string
  destination: string
  next: string
  last: string
  status: StatusLabel
}

// A refusal of the page's own, shown as it is worded.
class Refusal extends Error {}

function failureOf(e: unknown): string {
  if (e instanceof Refusal) return e.message
  const message = refusalMessage(e)
  const key = gatewayFailureKey(message)
  return key ? t(key) : message
}

const verificationRefused = () => new Refusal(t('cron.outputMetadataFailed'))

function labelsOf(reply: unknown): Record<string, string> | null {
  const labels = isObject(reply) ? reply.channelLabels : undefined
  if (!isObject(labels)) return null
  return Object.fromEntries(Object.entries(labels).filter((e): e is [string, string] => typeof e[1] === 'string'))
}

export function createAutomationPage(ports: AutomationPorts) {
  const state = reactive<AutomationState>({
    jobs: [],
    loading: false,
    loaded: false,
    loadError: null,
    outputs: [],
    metaLoaded: false,
    metaError: null,
    channelLabels: {},
    running: null,
    actionError: null,
    detailsFor: null,
  })
  const result = reactive<ResultPanel>({ jobId: null, loading: false, text: null, error: null })
  const jobLoads = new Newest()
  const resultLoads = new Newest()
  const schedule = new RefreshSchedule(ports.timers, refreshOnce)
  let actions = 0
  let disposed = false

  const routes = computed(() => activeRoutes(state.outputs))
  // A job's route, once the routes are known.
  const routeOf = (jobId: string) => (state.metaLoaded ? routes.value.get(jobId) : undefined)
  const metadataUnavailable = computed(() => state.metaError !== null)
  const busy = computed(() => state.running !== null)

  const rows = computed<JobRow[]>(() =>
    state.jobs.map((job) => {
      const route = routeOf(job.id)
      const ran = lastRunAt(job)
      const mode = route ? outputModeOf(job, route) : null
      return {
        id: job.id,
        name: typeof job.name === 'string' && job.name.trim() !== '' ? job.name : job.id,
        enabled: job.enabled !== false,
        output: outputLabel(route, state.metaLoaded, state.channelLabels),
        schedule: scheduleSummary(job.schedule),
        next: localTime(nextRunAt(job)),
        lastRun: localTime(ran),
        execution: executionBadge(job),
        delivery: deliveryStatus(job, mode),
        error: lastStatus(job) === 'error' ? lastError(job) : null,
        message: jobMessage(job),
        managed: route !== undefined,
      }
    }),
  )

  const details = computed<JobDetails | null>(() => {
    const job = state.jobs.find((j) => j.id === state.detailsFor)
    if (!job) return null
    const route = routeOf(job.id)
    const notRecorded = t('cron.notRecorded')
    return {
      schedule: scheduleSummary(job.schedule),
      task: jobMessage(job) ?? t('cron.legacyNotRecorded'),
      // Until the routes are known, whether a job is managed is not.
      destination: state.metaLoaded ? destination(job, route) : t('cron.outputLoading'),
      next: localTime(nextRunAt(job)) ?? notRecorded,
      last: localTime(lastRunAt(job)) ?? notRecorded,
      status: statusLabel(job, state.metaLoaded ? outputModeOf(job, route) : null),
    }
  })

  // The result panel's title: the local copy for a managed job, the gateway's run otherwise.
  const resultFromCopy = computed(() => result.jobId !== null && routeOf(result.jobId) !== undefined)

  async function loadJobs(): Promise<void> {
    if (disposed) return
    const current = jobLoads.take()
    state.loading = true
    state.loadError = null
    try {
      const reply = await ports.cronList()
      if (!current() || disposed) return
      const jobs: unknown = reply?.jobs
      state.jobs = Array.isArray(jobs) ? jobs.filter((j): j is GatewayCronJob => isObject(j) && typeof j.id === 'string') : []
    } catch (e) {
      if (current() && !disposed) state.loadError = failureOf(e)
    } finally {
      if (current() && !disposed) {
        state.loading = false
        state.loaded = true
      }
    }
  }

  // Keeps the rows read; the routes are known unless a retirement is under way.
  function keepRows(reply: unknown): void {
    const outputs = Array.isArray(reply) ? reply.filter((r): r is CronOutputJob => isObject(r)) : []
    state.outputs = outputs
    state.metaLoaded = !retirementUnderWay(outputs)
  }

  // The end of a refresh: the failure it met on the way (a read, the sync), else the notice of a
  // retirement still under way in the rows read last, else none. A retirement that the sync
  // finished so takes no failure away with it.
  function settle(failure: string | null): void {
    const retiring = retirementUnderWay(state.outputs)
    state.metaError = failure ?? (retiring ? t('cron.outputMetadataUnavailable') : null)
  }

  function readChannelLabels(): void {
    ports.channelsStatus().then(
      (reply) => {
        const labels = labelsOf(reply)
        if (labels && !disposed) state.channelLabels = labels
      },
      () => {
        // the channels' own ids stand in for their names
      },
    )
  }

  // One refresh of the output metadata; with `sync`, the finished runs are copied in first when
  // the gateway can give them. What the last refresh found stays shown until the new answers
  // come, so the labels and the notice do not blink at every round.
  async function refreshOnce(sync: boolean): Promise<void> {
    if (disposed) return
    readChannelLabels()
    const [compatible, listed] = await Promise.allSettled([ports.outputCompatible(), ports.listOutputs()])
    if (disposed) return
    let failure: string | null = null
    if (compatible.status === 'rejected') failure = failureOf(compatible.reason)
    if (listed.status === 'rejected') {
      failure = failureOf(listed.reason)
      state.metaLoaded = false
    } else {
      keepRows(listed.value)
    }
    if (!sync || compatible.status !== 'fulfilled' || compatible.value !== true) {
      settle(failure)
      return
    }
    try {
      const synced = await ports.syncOutputs()
      if (disposed) return
      if (typeof synced?.operationalError === 'string' && synced.operationalError !== '') {
        failure = synced.operationalError
      }
      const again = await ports.listOutputs()
      if (disposed) return
      keepRows(again)
    } catch (e) {
      if (disposed) return
      state.metaLoaded = false
      failure = failureOf(e)
    }
    settle(failure)
  }

  const refresh = (sync: boolean) => schedule.request(sync)

  // The jobs and their output metadata, with the sync.
  async function reloadAll(): Promise<void> {
    await Promise.all([loadJobs(), refresh(true)])
  }

  // The routes, read again when they are not known (after the refresh under way, which may
  // bring them or change them); refused when they still are not.
  async function ensureRoutes(): Promise<void> {
    if (!state.metaLoaded || schedule.refreshing) await schedule.idle()
    if (!state.metaLoaded) await refresh(false)
    if (!state.metaLoaded) throw verificationRefused()
  }

  // Runs one action: none while another runs. Its failure is shown above the list.
  async function act(kind: ActionKind, jobId: string, work: () => Promise<void>): Promise<void> {
    if (state.running !== null || disposed) return
    const n = ++actions
    state.running = { n, kind, jobId }
    state.actionError = null
    try {
      await work()
    } catch (e) {
      if (!disposed) state.actionError = failureOf(e)
    } finally {
      if (state.running?.n === n) state.running = null
    }
  }

  function setEnabled(jobId: string, enabled: boolean): Promise<void> {
    return act('state', jobId, async () => {
      await ports.cronSetEnabled(jobId, enabled)
      await loadJobs()
      await refresh(true)
    })
  }

  // One click, no confirmation: a managed job through this program's removal (which also drops
  // its route), a legacy task on the gateway.
  function remove(jobId: string): Promise<void> {
    return act('delete', jobId, async () => {
      await ensureRoutes()
      if (routeOf(jobId)) await ports.removeManaged(jobId)
      else await ports.cronRemove(jobId)
      if (state.detailsFor === jobId) state.detailsFor = null
      if (result.jobId === jobId) closeResult()
      await loadJobs()
      await refresh(true)
    })
  }

  function reloadResultOf(jobId: string): void {
    if (result.jobId === jobId && !disposed) void loadResult(jobId)
  }

  function runNow(jobId: string): Promise<void> {
    return act('run', jobId, async () => {
      await ports.cronRun(jobId)
      await loadJobs()
      await refresh(true)
      reloadResultOf(jobId)
      schedule.later(RUN_FOLLOW_UP_MS, () => {
        if (state.running !== null) return
        void reloadAll().then(() => reloadResultOf(jobId))
      })
    })
  }

  function toggleDetails(jobId: string): void {
    state.detailsFor = state.detailsFor === jobId ? null : jobId
  }

  function closeResult(): void {
    resultLoads.invalidate()
    Object.assign(result, { jobId: null, loading: false, text: null, error: null })
  }

  function toggleResult(jobId: string): void {
    if (result.jobId === jobId) {
      closeResult()
      return
    }
    result.jobId = jobId
    void loadResult(jobId)
  }

  // The newest output of a job: this program's copy first for a managed job, then the newest
  // reply in the job's conversation on the gateway. Only the newest load counts, and only while
  // the panel is open for the job.
  async function loadResult(jobId: string): Promise<void> {
    const current = resultLoads.take()
    const live = () => current() && !disposed && result.jobId === jobId
    Object.assign(result, { loading: true, text: null, error: null })
    try {
      await ensureRoutes()
      if (!live()) return
      const route = routeOf(jobId)
      let copyFailed = false
      let copyFailure: unknown = null
      if (route) {
        try {
          const copy = await ports.latestResult(jobId)
          const content = typeof copy?.content === 'string' ? copy.content.trim() : ''
          if (content !== '') {
            if (live()) result.text = content
            return
          }
        } catch (e) {
          copyFailed = true
          copyFailure = e
        }
        if (!live()) return
      }
      let history: ChatHistoryReply
      try {
        history = await ports.chatHistory(resultSessionKey(jobId, route))
      } catch (e) {
        throw copyFailed ? copyFailure : e
      }
      if (!live()) return
      const text = lastAssistantText(history?.messages)
      if (text === null && copyFailed) throw copyFailure
      result.text = text
    } catch (e) {
      if (live()) result.error = failureOf(e)
    } finally {
      if (live()) result.loading = false
    }
  }

  // A periodic round, skipped while an action runs or the jobs are being read.
  function round(): void {
    if (state.running !== null || state.loading || disposed) return
    void reloadAll()
  }

  // Showing the page: read at once, then every 30 s.
  function show(): Promise<void> {
    schedule.every(ROUND_MS, round)
    return reloadAll()
  }

  function refreshNow(): Promise<void> {
    if (state.running !== null || state.loading || disposed) return Promise.resolve()
    return reloadAll()
  }

  // Leaving the page: the rounds and the refreshes put off stop, and answers on their way are
  // dropped.
  function dispose(): void {
    disposed = true
    schedule.stop()
    jobLoads.invalidate()
    resultLoads.invalidate()
  }

  return {
    state,
    result,
    rows,
    details,
    resultFromCopy,
    metadataUnavailable,
    busy,
    pendingFollowUps: () => schedule.pending,
    show,
    refreshNow,
    setEnabled,
    remove,
    runNow,
    toggleDetails,
    toggleResult,
    dispose,
  }
}

export type AutomationPage = ReturnType<typeof createAutomationPage>
