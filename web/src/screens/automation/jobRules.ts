// The rules the Automation page draws a scheduled job with: its schedule in words, where its
// output goes, how its last run went and whether that run's output was delivered, and the
// texts of its details panel. Replies are not checked at run time: a member of the wrong type
// reads as missing.
import type { ChatHistoryMessage, GatewayCronJob } from '@/bridge/gatewayMethodMap'
import type { CronOutputConfig, CronOutputJob } from '@/bridge/records'
import { t, tDynamic, type TextKey } from '@/i18n'
import { DINGTALK_CHANNELS } from '@/config/channelConfig'
import { isObject } from '@/logic/objects'
import { formatDayFirst } from '@/logic/timestamps'

export type Tone = 'success' | 'danger' | 'neutral'

export interface Badge {
  text: TextKey
  tone: Tone
}

// Where a job's output goes: "main" (its own conversation), "external" (a channel), "none".
export type OutputMode = CronOutputJob['output']['mode']

// ---- output routes ------------------------------------------------------------------------------

// A row still being retired has a negative `retiredAtMs`; one retired for good a positive one.
const retiredAt = (row: CronOutputJob): unknown => row.retiredAtMs

// The rows that route a job's output now (a job id and no retirement), by job id.
export function activeRoutes(rows: readonly CronOutputJob[]): Map<string, CronOutputJob> {
  const routes = new Map<string, CronOutputJob>()
  for (const row of rows) {
    if (!isObject(row) || typeof row.jobId !== 'string' || row.jobId === '') continue
    const retired = retiredAt(row)
    if (retired === undefined || retired === null || retired === 0) routes.set(row.jobId, row)
  }
  return routes
}

// A retirement began and has not finished: no route can be trusted until it has.
export function retirementUnderWay(rows: readonly CronOutputJob[]): boolean {
  return rows.some((row) => isObject(row) && typeof retiredAt(row) === 'number' && (retiredAt(row) as number) < 0)
}

function routeMode(route: CronOutputJob): OutputMode {
  const mode = isObject(route.output) ? route.output.mode : undefined
  return mode === 'main' || mode === 'none' ? mode : 'external'
}

const text = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value.trim() : null)

// The short label of a job's output: unknown until the routes are read, a legacy task without a
// route of its own, else by the route.
export function outputLabel(
  route: CronOutputJob | undefined,
  loaded: boolean,
  channelLabels: Readonly<Record<string, string>>,
): string {
  if (!loaded) return t('cron.outputLoading')
  if (!route) return t('cron.outputUnmanaged')
  const mode = routeMode(route)
  if (mode === 'main') return t('cron.outputMainShort')
  if (mode === 'none') return t('cron.outputNoneShort')
  const channel = text(route.output?.channel)
  if (channel === null) return t('cron.outputExternalUnnamed')
  return t('cron.outputExternalShort', { channel: text(channelLabels[channel]) ?? channel })
}

// ---- the schedule -------------------------------------------------------------------------------

const HOUR_MS = 3_600_000
const MINUTE_MS = 60_000

const two = (n: number) => String(n).padStart(2, '0')

// A number written in digits only (no sign, no point), within [min, max].
function digitsIn(field: string, min: number, max: number): number | null {
  if (!/^\d+$/.test(field)) return null
  const n = Number(field)
  return n >= min && n <= max ? n : null
}

// "*/N" with N within [min, max].
function stepIn(field: string, min: number, max: number): number | null {
  return field.startsWith('*/') ? digitsIn(field.slice(2), min, max) : null
}

// "1,3,5": single digits 0 to 7, 7 being Sunday as 0 is, no day twice; else none.
function weekdayList(field: string): number[] | null {
  if (!/^\d(,\d)*$/.test(field)) return null
  const days = field.split(',').map((d) => (Number(d) === 7 ? 0 : Number(d)))
  if (days.some((d) => d > 6) || new Set(days).size !== days.length) return null
  return days
}

function cronSummary(expr: unknown): string {
  const custom = t('cron.customSchedule')
  if (typeof expr !== 'string') return custom
  const fields = expr.trim().split(/\s+/)
  if (fields.length !== 5) return custom
  const [minute, hour, day, month, weekday] = fields as [string, string, string, string, string]
  const rest = (...others: string[]) => others.every((f) => f === '*')

  const everyMinutes = stepIn(minute, 1, 59)
  if (everyMinutes !== null && rest(hour, day, month, weekday)) return t('cron.everyMinutes', { n: everyMinutes })
  const everyHours = minute === '0' ? stepIn(hour, 1, 23) : null
  if (everyHours !== null && rest(day, month, weekday)) return t('cron.everyHours', { n: everyHours })

  const m = /^\d{1,2}$/.test(minute) ? digitsIn(minute, 0, 59) : null
  const h = /^\d{1,2}$/.test(hour) ? digitsIn(hour, 0, 23) : null
  if (m === null || h === null || month !== '*') return custom
  const time = `${two(h)}:${two(m)}`
  if (day === '*') {
    if (weekday === '*') return t('cron.dailyAt', { time })
    if (weekday === '1-5') return t('cron.workdaysAt', { time })
    const days = weekdayList(weekday)
    if (days === null) return custom
    const names = days.map((d) => tDynamic(`cron.wd${d}`)).join(t('cron.weekdaySeparator'))
    return t('cron.weeklyAt', { day: names, time })
  }
  const dayOfMonth = weekday === '*' ? digitsIn(day, 1, 31) : null
  return dayOfMonth === null ? custom : t('cron.monthlyAt', { day: dayOfMonth, time })
}

// A time in milliseconds as day/month/year, hours:minutes (local time); none when it is no time.
export function localTime(ms: unknown): string | null {
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return null
  const date = new Date(ms)
  return Number.isNaN(date.getTime()) ? null : formatDayFirst(ms)
}

// The schedule of a job in words.
export function scheduleSummary(schedule: unknown): string {
  if (!isObject(schedule)) return '—'
  if (schedule.kind === 'every') {
    const ms = schedule.everyMs
    if (typeof ms !== 'number' || !Number.isSafeInteger(ms) || ms <= 0) return t('cron.customSchedule')
    if (ms % HOUR_MS === 0) return t('cron.everyHours', { n: ms / HOUR_MS })
    if (ms % MINUTE_MS === 0) return t('cron.everyMinutes', { n: ms / MINUTE_MS })
    return t('cron.customSchedule')
  }
  if (schedule.kind === 'at') {
    const at = typeof schedule.at === 'string' ? Date.parse(schedule.at) : NaN
    const time = localTime(at)
    return time === null ? t('cron.customSchedule') : t('cron.at', { time })
  }
  if (schedule.kind === 'cron') return cronSummary(schedule.expr)
  return t('cron.customSchedule')
}

// ---- the last run -------------------------------------------------------------------------------

function stateOf(job: GatewayCronJob): Record<string, unknown> {
  return isObject(job.state) ? job.state : {}
}

export function lastRunAt(job: GatewayCronJob): number | null {
  const at = stateOf(job).lastRunAtMs
  return typeof at === 'number' && Number.isFinite(at) ? at : null
}

export function nextRunAt(job: GatewayCronJob): number | null {
  const at = stateOf(job).nextRunAtMs
  return typeof at === 'number' && Number.isFinite(at) ? at : null
}

// How the last run ended; the gateway writes `lastStatus` and, newer, `lastRunStatus`.
export function lastStatus(job: GatewayCronJob): string | null {
  const state = stateOf(job)
  const status = typeof state.lastStatus === 'string' ? state.lastStatus : state.lastRunStatus
  return typeof status === 'string' ? status : null
}

export function lastError(job: GatewayCronJob): string | null {
  return text(stateOf(job).lastError)
}

const EXECUTION: Readonly<Record<string, Badge>> = {
  ok: { text: 'cron.statusOk', tone: 'success' },
  error: { text: 'cron.statusError', tone: 'danger' },
  skipped: { text: 'cron.statusSkipped', tone: 'neutral' },
}

// The badge of the last run's outcome; none before the first run or for another status.
export function executionBadge(job: GatewayCronJob): Badge | null {
  if (lastRunAt(job) === null) return null
  const status = lastStatus(job)
  return status !== null && Object.prototype.hasOwnProperty.call(EXECUTION, status) ? EXECUTION[status] : null
}

export const DELIVERY_DETAIL_MAX = 240

// A delivery error as one line: white-space runs as one blank, trimmed, at most 240 characters.
export function deliveryDetail(error: unknown): string | null {
  if (typeof error !== 'string') return null
  const line = error.replace(/\s+/g, ' ').trim().slice(0, DELIVERY_DETAIL_MAX)
  return line === '' ? null : line
}

export type DeliveryKind = 'delivered' | 'notDelivered' | 'notRequested' | 'unknown'

export interface Delivery {
  kind: DeliveryKind
  // Why it was not delivered.
  detail: string | null
}

export const DELIVERY_BADGES: Readonly<Record<DeliveryKind, Badge>> = {
  delivered: { text: 'cron.deliveryDelivered', tone: 'success' },
  notDelivered: { text: 'cron.deliveryNotDelivered', tone: 'danger' },
  notRequested: { text: 'cron.deliveryNotRequested', tone: 'neutral' },
  unknown: { text: 'cron.deliveryUnknown', tone: 'neutral' },
}

// What became of the last run's output: the explicit status, else the older flag.
export function deliveryOf(job: GatewayCronJob): Delivery {
  const state = stateOf(job)
  const notDelivered = (): Delivery => ({ kind: 'notDelivered', detail: deliveryDetail(state.lastDeliveryError) })
  const status = typeof state.lastDeliveryStatus === 'string' ? state.lastDeliveryStatus.trim().toLowerCase() : ''
  if (status === 'delivered') return { kind: 'delivered', detail: null }
  if (status === 'not-delivered') return notDelivered()
  if (status === 'not-requested') return { kind: 'notRequested', detail: null }
  if (state.lastDelivered === true) return { kind: 'delivered', detail: null }
  if (state.lastDelivered === false) return notDelivered()
  return { kind: 'unknown', detail: null }
}

// The delivery of a job that has run and sends its output to a channel; none for any other.
export function deliveryStatus(job: GatewayCronJob, mode: OutputMode | null): Delivery | null {
  return mode === 'external' && lastRunAt(job) !== null ? deliveryOf(job) : null
}

// ---- the details panel --------------------------------------------------------------------------

// The mode a job's output goes by: its route's for a managed job; for a legacy task its own
// delivery's ("none", or a channel for any other mode), none without a mode.
export function outputModeOf(job: GatewayCronJob, route: CronOutputJob | undefined): OutputMode | null {
  if (route) return routeMode(route)
  const mode = isObject(job.delivery) ? text(job.delivery.mode) : null
  if (mode === null) return null
  return mode === 'none' ? 'none' : 'external'
}

// The task's message, as the job was given it.
export function jobMessage(job: GatewayCronJob): string | null {
  const payload = isObject(job.payload) ? job.payload : {}
  return text(payload.message) ?? text(payload.text)
}

export function channelName(channel: unknown): string {
  const id = text(channel)
  if (id === null) return t('cron.channelExternal')
  return DINGTALK_CHANNELS.includes(id) ? t('cron.channelDingtalk') : id
}

function targetName(channel: unknown, target: unknown): string {
  let name = text(target)
  if (name !== null && DINGTALK_CHANNELS.includes(text(channel) ?? '') && name.startsWith('user:')) {
    name = text(name.slice('user:'.length))
  }
  return name ?? t('cron.notRecorded')
}

// Where the job's output goes, in the details panel.
export function destination(job: GatewayCronJob, route: CronOutputJob | undefined): string {
  if (route) {
    const output: Partial<CronOutputConfig> = isObject(route.output) ? route.output : {}
    const mode = routeMode(route)
    if (mode === 'main') {
      const fromConversation = typeof route.conversationId === 'string' ? route.conversationId.split(':')[1] : undefined
      const agent = text(job.agentId) ?? text(fromConversation) ?? t('cron.legacyNotRecorded')
      return t('cron.destAgent', { agent })
    }
    if (mode === 'none') return t('cron.destSilent')
    return `${channelName(output.channel)} · ${targetName(output.channel, output.target)}`
  }
  const delivery = isObject(job.delivery) ? job.delivery : null
  const mode = delivery ? text(delivery.mode) : null
  if (!delivery || mode === null) return t('cron.notRecorded')
  if (mode === 'none') return t('cron.destSilent')
  return `${channelName(delivery.channel)} · ${targetName(delivery.channel, delivery.to)}`
}

function words(...texts: string[]): RegExp {
  return new RegExp(texts.map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('|'), 'i')
}

// Tested in this order; the first row that matches wins.
const ERROR_DETAILS: readonly { pattern: RegExp; text: TextKey }[] = [
  { pattern: words('permission', 'unauthorized', 'forbidden', '权限'), text: 'cron.errorPermission' },
  { pattern: words('offline', 'disconnected', 'not connected', '连接', '离线'), text: 'cron.errorOffline' },
  { pattern: words('recipient', 'target', 'not found', '接收目标', '目标不存在'), text: 'cron.errorRecipient' },
  { pattern: words('timeout', 'timed out', '超时'), text: 'cron.errorTimeout' },
]

// An error in the user's words: what kind of failure it names, else the fallback.
export function errorDetail(error: unknown, fallback: TextKey): string {
  const said = typeof error === 'string' ? error : ''
  const row = ERROR_DETAILS.find((r) => r.pattern.test(said))
  return t(row ? row.text : fallback)
}

export interface StatusLabel {
  label: string
  detail: string | null
}

// The state of the last run in the details panel: the run's failure before the delivery's.
export function statusLabel(job: GatewayCronJob, mode: OutputMode | null): StatusLabel {
  const plain = (key: TextKey): StatusLabel => ({ label: t(key), detail: null })
  if (lastRunAt(job) === null) return plain('cron.stateNotRun')
  const status = lastStatus(job)
  if (status === 'error') {
    return { label: t('cron.stateFailed'), detail: errorDetail(stateOf(job).lastError, 'cron.errorRunFallback') }
  }
  if (status === 'skipped') return plain('cron.stateSkipped')
  const delivery = deliveryStatus(job, mode)?.kind
  if (delivery === 'notDelivered') {
    return { label: t('cron.stateSendFailed'), detail: errorDetail(stateOf(job).lastDeliveryError, 'cron.errorSendFallback') }
  }
  if (delivery === 'notRequested') return plain('cron.stateNotSent')
  if (delivery === 'unknown') return plain('cron.stateSendUnknown')
  return plain(status === 'ok' ? 'cron.stateOk' : 'cron.stateUnknown')
}

// ---- the latest result --------------------------------------------------------------------------

// The conversation a job's runs are kept in on the gateway.
export function resultSessionKey(jobId: string, route: CronOutputJob | undefined): string {
  return text(route?.conversationId) ?? `agent:main:cron:${jobId}`
}

// The text of the newest assistant message: its text, or the texts of its text parts joined by
// line feeds; none when that is blank.
export function lastAssistantText(messages: unknown): string | null {
  if (!Array.isArray(messages)) return null
  for (let i = messages.length - 1; i >= 0; i--) {
    const message: unknown = messages[i]
    if (!isObject(message) || message.role !== 'assistant') continue
    return text(contentText((message as ChatHistoryMessage).content))
  }
  return null
}

function contentText(content: unknown): string {
  if (typeof content === 'string') return content
  if (!Array.isArray(content)) return ''
  return content
    .filter((part): part is { type: 'text'; text: string } => isObject(part) && part.type === 'text' && typeof part.text === 'string')
    .map((part) => part.text)
    .join('\n')
}
