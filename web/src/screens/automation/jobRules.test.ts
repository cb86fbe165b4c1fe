// The rules a scheduled job is drawn with, as tables of cases: the schedule in words in both
// languages, the output label and the active routes, the execution and delivery badges, the
// delivery detail, the details panel's destination and status with its error details, and the
// text of the latest result.
import { afterEach, describe, expect, it } from 'vitest'
import type { GatewayCronJob } from '@/bridge/gatewayMethodMap'
import type { CronOutputJob } from '@/bridge/records'
import { setLocale } from '@/stores/locale'
import {
  activeRoutes,
  deliveryDetail,
  deliveryOf,
  deliveryStatus,
  destination,
  errorDetail,
  executionBadge,
  jobMessage,
  lastAssistantText,
  outputLabel,
  outputModeOf,
  resultSessionKey,
  retirementUnderWay,
  scheduleSummary,
  statusLabel,
  type OutputMode,
} from './jobRules'

afterEach(() => {
  setLocale('en')
})

const RAN = new Date(2026, 6, 1, 9, 5).getTime()

function job(over: Partial<GatewayCronJob> = {}): GatewayCronJob {
  return {
    id: 'j1',
    name: 'Daily report',
    enabled: true,
    createdAtMs: 1,
    updatedAtMs: 1,
    schedule: { kind: 'cron', expr: '0 8 * * *' },
    sessionTarget: 'isolated',
    wakeMode: 'now',
    payload: { kind: 'agentTurn', message: 'Summarise the day' },
    state: {},
    ...over,
  }
}

const ran = (state: Record<string, unknown>) => job({ state: { lastRunAtMs: RAN, ...state } })

function route(output: CronOutputJob['output'], over: Partial<CronOutputJob> = {}): CronOutputJob {
  return {
    conversationId: 'agent:writer:cron:j1',
    jobId: 'j1',
    taskName: 'Daily report',
    createdAtMs: 1,
    routeVersion: 1,
    routeEffectiveAtMs: 1,
    output,
    ...over,
  }
}

describe('the schedule in words', () => {
  it.each<[string, unknown, string]>([
    ['every 2 h', { kind: 'every', everyMs: 7_200_000 }, 'every 2 h'],
    ['every 30 min', { kind: 'every', everyMs: 1_800_000 }, 'every 30 min'],
    ['every 90 s', { kind: 'every', everyMs: 90_000 }, 'custom schedule'],
    ['every 0 ms', { kind: 'every', everyMs: 0 }, 'custom schedule'],
    ['every 1.5 ms', { kind: 'every', everyMs: 1.5 }, 'custom schedule'],
    ['every 2^60 ms', { kind: 'every', everyMs: 2 ** 60 }, 'custom schedule'],
    ['a negative interval', { kind: 'every', everyMs: -60_000 }, 'custom schedule'],
    ['an interval as text', { kind: 'every', everyMs: '60000' }, 'custom schedule'],
    ['a minute step', { kind: 'cron', expr: '*/15 * * * *' }, 'every 15 min'],
    ['an hour step', { kind: 'cron', expr: '0 */2 * * *' }, 'every 2 h'],
    ['weekdays', { kind: 'cron', expr: '30 9 * * 1-5' }, 'weekdays at 09:30'],
    ['a list of days', { kind: 'cron', expr: '0 8 * * 1,3,5' }, 'Monday, Wednesday, Friday at 08:00'],
    ['Sunday as 7', { kind: 'cron', expr: '0 8 * * 7' }, 'Sunday at 08:00'],
    ['a day of the month', { kind: 'cron', expr: '0 8 1 * *' }, 'day 1 of every month at 08:00'],
    ['daily', { kind: 'cron', expr: '0 8 * * *' }, 'daily at 08:00'],
    ['daily with two-digit fields and blanks around', { kind: 'cron', expr: '  05   08 * * * ' }, 'daily at 08:05'],
    ['Sunday twice', { kind: 'cron', expr: '0 8 * * 7,0' }, 'custom schedule'],
    ['a day of the month and a weekday', { kind: 'cron', expr: '0 8 1 * 1' }, 'custom schedule'],
    ['minute 60', { kind: 'cron', expr: '60 8 * * *' }, 'custom schedule'],
    ['hour 24', { kind: 'cron', expr: '0 24 * * *' }, 'custom schedule'],
    ['a month', { kind: 'cron', expr: '0 8 * 1 *' }, 'custom schedule'],
    ['four fields', { kind: 'cron', expr: '0 8 * *' }, 'custom schedule'],
    ['six fields', { kind: 'cron', expr: '0 0 8 * * *' }, 'custom schedule'],
    ['a minute step of 0', { kind: 'cron', expr: '*/0 * * * *' }, 'custom schedule'],
    ['a minute step of 60', { kind: 'cron', expr: '*/60 * * * *' }, 'custom schedule'],
    ['an hour step of 24', { kind: 'cron', expr: '0 */24 * * *' }, 'custom schedule'],
    ['a minute step within one hour', { kind: 'cron', expr: '*/15 9 * * *' }, 'custom schedule'],
    ['a signed minute', { kind: 'cron', expr: '+5 8 * * *' }, 'custom schedule'],
    ['a three-digit minute', { kind: 'cron', expr: '005 8 * * *' }, 'custom schedule'],
    ['day 32', { kind: 'cron', expr: '0 8 32 * *' }, 'custom schedule'],
    ['day 0', { kind: 'cron', expr: '0 8 0 * *' }, 'custom schedule'],
    ['weekday 8', { kind: 'cron', expr: '0 8 * * 8' }, 'custom schedule'],
    ['an empty weekday entry', { kind: 'cron', expr: '0 8 * * 1,,3' }, 'custom schedule'],
    ['a range of days', { kind: 'cron', expr: '0 8 * * 1-3' }, 'custom schedule'],
    ['no expression', { kind: 'cron' }, 'custom schedule'],
    ['a time', { kind: 'at', at: new Date(RAN).toISOString() }, 'at 01/07/2026, 09:05'],
    ['a time that is none', { kind: 'at', at: 'next Tuesday' }, 'custom schedule'],
    ['another kind', { kind: 'on-exit', command: 'true' }, 'custom schedule'],
    ['no schedule', undefined, '—'],
  ])('%s', (_, schedule, words) => {
    expect(scheduleSummary(schedule)).toBe(words)
  })

  it.each<[unknown, string]>([
    [{ kind: 'cron', expr: '0 8 * * 1,3,5' }, '每周一、周三、周五 08:00'],
    [{ kind: 'cron', expr: '30 9 * * 1-5' }, '工作日 09:30'],
    [{ kind: 'every', everyMs: 7_200_000 }, '每 2 小时'],
    [{ kind: 'cron', expr: '0 8 * 1 *' }, '自定义时间'],
  ])('in Chinese: %j is "%s"', (schedule, words) => {
    setLocale('zh-Hans')
    expect(scheduleSummary(schedule)).toBe(words)
  })
})

describe('output routes', () => {
  it('are the rows with a job id and no retirement; a negative retirement is one under way', () => {
    const rows = [
      route({ mode: 'main' }, { jobId: 'absent' }),
      route({ mode: 'main' }, { jobId: 'null', retiredAtMs: null }),
      route({ mode: 'main' }, { jobId: 'zero', retiredAtMs: 0 }),
      route({ mode: 'main' }, { jobId: 'retired', retiredAtMs: 5 }),
      route({ mode: 'main' }, { jobId: null }),
    ]
    expect([...activeRoutes(rows).keys()]).toEqual(['absent', 'null', 'zero'])
    expect(retirementUnderWay(rows)).toBe(false)
    const retiring = [...rows, route({ mode: 'main' }, { jobId: 'going', retiredAtMs: -1 })]
    expect(retirementUnderWay(retiring)).toBe(true)
    expect(activeRoutes(retiring).has('going')).toBe(false)
  })

  it.each<[string, CronOutputJob | undefined, boolean, string]>([
    ['routes not known yet', route({ mode: 'main' }), false, 'checking output'],
    ['no route', undefined, true, 'legacy task'],
    ['its own conversation', route({ mode: 'main' }), true, 'main conversation'],
    ['no output', route({ mode: 'none' }), true, 'silent'],
    ['a channel with a name', route({ mode: 'external', channel: 'dingtalk' }), true, 'DingTalk output'],
    ['a channel with a blank name', route({ mode: 'external', channel: 'slack' }), true, 'slack output'],
    ['a channel without a name', route({ mode: 'external', channel: 'telegram' }), true, 'telegram output'],
  ])('the output label of %s', (_, r, loaded, label) => {
    expect(outputLabel(r, loaded, { dingtalk: '  DingTalk ', slack: '  ' })).toBe(label)
  })

  it.each<['en' | 'zh-Hans', string, CronOutputJob, string]>([
    ['en', 'no channel', route({ mode: 'external' }), 'external channel output'],
    ['en', 'a blank channel', route({ mode: 'external', channel: '  ' }), 'external channel output'],
    ['zh-Hans', 'no channel', route({ mode: 'external' }), '输出到外部渠道'],
    ['zh-Hans', 'a channel', route({ mode: 'external', channel: 'telegram' }), '输出到 telegram'],
  ])('the output label in %s of an external route with %s', (locale, _, r, label) => {
    setLocale(locale)
    expect(outputLabel(r, true, {})).toBe(label)
  })
})

describe('the last run', () => {
  it.each<[string, GatewayCronJob, string | null, string | null]>([
    ['not run yet', job({ state: { lastStatus: 'ok' } }), null, null],
    ['ok', ran({ lastStatus: 'ok' }), 'cron.statusOk', 'success'],
    ['failed', ran({ lastStatus: 'error' }), 'cron.statusError', 'danger'],
    ['skipped', ran({ lastStatus: 'skipped' }), 'cron.statusSkipped', 'neutral'],
    ['another status', ran({ lastStatus: 'running' }), null, null],
    ['only the newer status field', ran({ lastRunStatus: 'error' }), 'cron.statusError', 'danger'],
  ])('the execution badge when %s', (_, j, text, tone) => {
    const badge = executionBadge(j)
    expect(badge === null ? [null, null] : [badge.text, badge.tone]).toEqual([text, tone])
  })

  it.each<[string, Record<string, unknown>, string, string | null]>([
    ['delivered, any case and blanks', { lastDeliveryStatus: ' Delivered ' }, 'delivered', null],
    ['not delivered', { lastDeliveryStatus: 'not-delivered', lastDeliveryError: 'no  such\nuser' }, 'notDelivered', 'no such user'],
    ['not requested', { lastDeliveryStatus: 'NOT-REQUESTED', lastDelivered: false }, 'notRequested', null],
    ['the status before the flag', { lastDeliveryStatus: 'delivered', lastDelivered: false }, 'delivered', null],
    ['an unknown status, then the flag', { lastDeliveryStatus: 'pending', lastDelivered: true }, 'delivered', null],
    ['the flag true', { lastDelivered: true }, 'delivered', null],
    ['the flag false', { lastDelivered: false, lastDeliveryError: 'bot offline' }, 'notDelivered', 'bot offline'],
    ['the flag false without an error', { lastDelivered: false, lastDeliveryError: '  ' }, 'notDelivered', null],
    ['nothing recorded', {}, 'unknown', null],
    ['a flag that is no flag', { lastDelivered: 'yes' }, 'unknown', null],
  ])('delivery: %s', (_, state, kind, detail) => {
    expect(deliveryOf(ran(state))).toEqual({ kind, detail })
  })

  it.each<[OutputMode | null, boolean, boolean]>([
    ['external', true, true],
    ['external', false, false],
    ['main', true, false],
    ['none', true, false],
    [null, true, false],
  ])('the delivery of a job sending to %s (run: %s) is shown: %s', (mode, hasRun, shown) => {
    const j = hasRun ? ran({ lastDelivered: true }) : job({ state: { lastDelivered: true } })
    expect(deliveryStatus(j, mode) !== null).toBe(shown)
  })

  it('keeps a delivery error to one line of at most 240 characters', () => {
    const long = 'x'.repeat(300)
    expect(deliveryDetail(long)).toBe('x'.repeat(240))
    expect(deliveryDetail(` a \n\t b ${'y'.repeat(250)}`)).toHaveLength(240)
    expect(deliveryDetail(' a \n\t b ')).toBe('a b')
    expect(deliveryDetail(' \n ')).toBeNull()
    expect(deliveryDetail(42)).toBeNull()
  })
})

describe('the details panel', () => {
  it.each<[unknown, 'cron.errorRunFallback' | 'cron.errorSendFallback', string]>([
    ['Permission denied for robot', 'cron.errorRunFallback', '渠道权限不足，请检查授权设置。'],
    ['401 UNAUTHORIZED', 'cron.errorRunFallback', '渠道权限不足，请检查授权设置。'],
    ['HTTP 403 Forbidden', 'cron.errorRunFallback', '渠道权限不足，请检查授权设置。'],
    ['机器人没有权限', 'cron.errorRunFallback', '渠道权限不足，请检查授权设置。'],
    ['channel is Offline', 'cron.errorRunFallback', '渠道当前不可用，请检查连接状态。'],
    ['socket disconnected', 'cron.errorRunFallback', '渠道当前不可用，请检查连接状态。'],
    ['account not connected', 'cron.errorRunFallback', '渠道当前不可用，请检查连接状态。'],
    ['连接失败', 'cron.errorRunFallback', '渠道当前不可用，请检查连接状态。'],
    ['机器人离线', 'cron.errorRunFallback', '渠道当前不可用，请检查连接状态。'],
    ['unknown recipient', 'cron.errorSendFallback', '未找到接收目标，请检查钉钉号或工号。'],
    ['invalid Target', 'cron.errorSendFallback', '未找到接收目标，请检查钉钉号或工号。'],
    ['user not found', 'cron.errorSendFallback', '未找到接收目标，请检查钉钉号或工号。'],
    ['接收目标无效', 'cron.errorSendFallback', '未找到接收目标，请检查钉钉号或工号。'],
    ['目标不存在', 'cron.errorSendFallback', '未找到接收目标，请检查钉钉号或工号。'],
    ['Timeout after 30s', 'cron.errorRunFallback', '执行超时，请稍后重试。'],
    ['request timed out', 'cron.errorRunFallback', '执行超时，请稍后重试。'],
    ['执行超时', 'cron.errorRunFallback', '执行超时，请稍后重试。'],
    // the first row that matches wins
    ['permission check timed out', 'cron.errorRunFallback', '渠道权限不足，请检查授权设置。'],
    ['offline: target unknown', 'cron.errorSendFallback', '渠道当前不可用，请检查连接状态。'],
    ['target lookup timed out', 'cron.errorSendFallback', '未找到接收目标，请检查钉钉号或工号。'],
    ['model crashed', 'cron.errorRunFallback', '执行失败，请稍后重试。'],
    ['model crashed', 'cron.errorSendFallback', '发送失败，请检查结果渠道和接收目标。'],
    [undefined, 'cron.errorRunFallback', '执行失败，请稍后重试。'],
  ])('the error "%s" reads (fallback %s) "%s"', (error, fallback, detail) => {
    expect(errorDetail(error, fallback)).toBe(detail)
  })

  it.each<[string, GatewayCronJob, OutputMode | null, string, string | null]>([
    ['not run yet', job({ state: { lastStatus: 'error' } }), 'external', '尚未执行', null],
    ['a failed run', ran({ lastStatus: 'error', lastError: 'timed out', lastDelivered: false }), 'external', '失败', '执行超时，请稍后重试。'],
    ['a failed run without an error', ran({ lastStatus: 'error' }), 'main', '失败', '执行失败，请稍后重试。'],
    ['a skipped run', ran({ lastStatus: 'skipped', lastDelivered: false }), 'external', '已跳过', null],
    [
      'an undelivered output',
      ran({ lastStatus: 'ok', lastDeliveryStatus: 'not-delivered', lastDeliveryError: 'recipient missing' }),
      'external',
      '发送失败',
      '未找到接收目标，请检查钉钉号或工号。',
    ],
    ['an undelivered output without an error', ran({ lastStatus: 'ok', lastDelivered: false }), 'external', '发送失败', '发送失败，请检查结果渠道和接收目标。'],
    ['an output not to be sent', ran({ lastStatus: 'ok', lastDeliveryStatus: 'not-requested' }), 'external', '未发送', null],
    ['an unknown delivery', ran({ lastStatus: 'ok' }), 'external', '发送状态未知', null],
    ['a delivered output', ran({ lastStatus: 'ok', lastDelivered: true }), 'external', '成功', null],
    ['an output kept in its conversation', ran({ lastStatus: 'ok', lastDelivered: false }), 'main', '成功', null],
    ['an output of no known mode', ran({ lastStatus: 'ok', lastDelivered: false }), null, '成功', null],
    ['an unknown status', ran({ lastStatus: 'running', lastDelivered: true }), 'external', '状态未知', null],
  ])('the status of %s', (_, j, mode, label, detail) => {
    expect(statusLabel(j, mode)).toEqual({ label, detail })
  })

  it.each<[string, GatewayCronJob, CronOutputJob | undefined, string]>([
    ['its agent’s conversation', job({ agentId: 'ops' }), route({ mode: 'main' }), 'ops 专属对话'],
    ['the conversation’s agent', job(), route({ mode: 'main' }), 'writer 专属对话'],
    ['an agent not recorded', job({ agentId: ' ' }), route({ mode: 'main' }, { conversationId: 'local' }), '历史任务 / 未记录 专属对话'],
    ['no output', job(), route({ mode: 'none' }), '静默/不输出'],
    ['DingTalk', job(), route({ mode: 'external', channel: 'dingtalk-connector', target: 'user:0123' }), '钉钉 · 0123'],
    ['another channel keeps "user:"', job(), route({ mode: 'external', channel: 'telegram', target: 'user:42' }), 'telegram · user:42'],
    ['a channel and target not recorded', job(), route({ mode: 'external' }), '外部渠道 · 未记录'],
    ['a legacy DingTalk delivery', job({ delivery: { mode: 'announce', channel: 'dingtalk', to: 'user:manager1' } }), undefined, '钉钉 · manager1'],
    ['a legacy delivery without a target', job({ delivery: { mode: 'announce', channel: 'slack' } }), undefined, 'slack · 未记录'],
    ['a legacy silent task', job({ delivery: { mode: 'none' } }), undefined, '静默/不输出'],
    ['a legacy task without delivery', job(), undefined, '未记录'],
    ['a legacy delivery without a mode', job({ delivery: { channel: 'slack', to: 'x' } }), undefined, '未记录'],
  ])('the destination of %s', (_, j, r, text) => {
    expect(destination(j, r)).toBe(text)
  })

  it('writes the destination in Chinese in English too', () => {
    expect(destination(job(), undefined)).toBe('未记录')
    setLocale('zh-Hans')
    expect(destination(job(), undefined)).toBe('未记录')
  })

  it.each<[string, GatewayCronJob, CronOutputJob | undefined, OutputMode | null]>([
    ['a route', job({ delivery: { mode: 'none' } }), route({ mode: 'external' }), 'external'],
    ['a legacy silent task', job({ delivery: { mode: 'none' } }), undefined, 'none'],
    ['a legacy delivery', job({ delivery: { mode: 'announce' } }), undefined, 'external'],
    ['no delivery', job(), undefined, null],
  ])('the output mode of %s', (_, j, r, mode) => {
    expect(outputModeOf(j, r)).toBe(mode)
  })

  it.each<[Record<string, unknown>, string | null]>([
    [{ message: ' Summarise ', text: 'other' }, 'Summarise'],
    [{ message: ' ', text: 'System event' }, 'System event'],
    [{ kind: 'systemEvent' }, null],
  ])('the task of payload %j', (payload, text) => {
    expect(jobMessage(job({ payload }))).toBe(text)
  })
})

describe('the latest result', () => {
  it('is read from the route’s conversation, else the job’s own on the gateway', () => {
    expect(resultSessionKey('j1', route({ mode: 'main' }))).toBe('agent:writer:cron:j1')
    expect(resultSessionKey('j1', undefined)).toBe('agent:main:cron:j1')
  })

  const image = { type: 'image', source: { data: 'AAAA' } }
  it.each<[string, unknown, string | null]>([
    ['a text', [{ role: 'assistant', content: '  Done.  ' }], 'Done.'],
    [
      'text parts among others',
      [{ role: 'assistant', content: [{ type: 'text', text: 'one' }, image, { type: 'thinking', text: 'hidden' }, { type: 'text', text: 'two' }] }],
      'one\ntwo',
    ],
    ['only image parts', [{ role: 'assistant', content: [image] }], null],
    ['a newest reply that is blank', [{ role: 'assistant', content: 'old' }, { role: 'assistant', content: ' ' }], null],
    ['a user message after the reply', [{ role: 'assistant', content: 'reply' }, { role: 'user', content: 'thanks' }], 'reply'],
    ['no reply', [{ role: 'user', content: 'hello' }], null],
    ['no messages', undefined, null],
  ])('%s', (_, messages, text) => {
    expect(lastAssistantText(messages)).toBe(text)
  })
})
