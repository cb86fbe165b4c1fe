// The rules of setting up a scheduled job by chatting: which words confirm or cancel, which
// texts ask for a job, what the conversation's phase decides, and the replies written back.
// The replies are Chinese whatever the page's language: the job service speaks Chinese.
import type { ConfirmedConversationalCron, ConversationalCronReply, CronProposalAction } from '@/bridge'

export type CronPhase = 'idle' | 'collecting' | 'confirmation'
export type CronWord = 'confirm' | 'confirm-delete' | 'cancel' | null

export function cronWord(text: string): CronWord {
  const trimmed = text.trim()
  if (trimmed === '确认') return 'confirm'
  if (trimmed === '确认删除') return 'confirm-delete'
  if (trimmed === '取消') return 'cancel'
  const lower = trimmed.toLowerCase()
  if (lower === 'confirm') return 'confirm'
  if (lower === 'confirm delete' || lower === 'confirmdelete') return 'confirm-delete'
  if (lower === 'cancel') return 'cancel'
  return null
}

const ENGLISH = /\b(cron|schedule|scheduled|timer|remind(?:er)?)\b/
const ACTION = /(定时|定期|提醒|任务|创建|新建|添加|设置|设定|安排|修改|改为|改成|调整|变更|暂停|停用|恢复|启用|删除|取消)/
const TIME = /(每天|每日|每周|每月|每隔|每小时|几点|点钟|分钟|星期|周[一二三四五六日天]|明天|后天|北京时间|cron)/
const CLOCK = /(?:上午|下午|晚上|凌晨|早上|中午)?\s*\d{1,2}(?:(?:[:：.]\d{1,2})|点(?:\d{1,2}分?)?)/
const CHANGE = [
  /(定时任务|提醒任务|任务).*(修改|改为|改成|调整|变更|暂停|停用|恢复|启用|删除)/,
  /(修改|改为|改成|调整|变更|暂停|停用|恢复|启用|删除).*(定时任务|提醒任务|任务)/,
]
const CREATE = [/(创建|新建|添加|设置|设定|安排).*(定时任务|提醒任务)/, /(定时任务|提醒任务).*(创建|新建|添加|设置|设定|安排)/]
const CHANGE_WORDS = /(修改|改|调整|变更|换成|暂停|停用|恢复|启用|删除|取消)/

// Whether the text asks to create or change a scheduled job.
export function hasCronIntent(text: string): boolean {
  const s = text.trim().toLowerCase()
  if (s === '') return false
  if (ENGLISH.test(s)) return true
  if (CREATE.some((re) => re.test(s)) || CHANGE.some((re) => re.test(s))) return true
  return ACTION.test(s) && (TIME.test(s) || CLOCK.test(s))
}

// Words that change a job, for conversations that already own one.
export function hasChangeWords(text: string): boolean {
  return CHANGE_WORDS.test(text.trim().toLowerCase())
}

// What to ask the job service for a message the routing took on.
// "nothing-to-confirm": a confirm word while the service still collects details is answered
// here (the service would refuse it as a request).
export type CronStep = 'cancel' | 'confirm' | 'nothing-to-confirm' | 'propose' | 'pass'

export function decideStep(phase: CronPhase, word: CronWord, intent: boolean, forced: boolean): CronStep {
  const confirming = word === 'confirm' || word === 'confirm-delete'
  if (phase !== 'idle' && word === 'cancel') return 'cancel'
  if (phase === 'confirmation' && confirming) return 'confirm'
  if (phase === 'collecting' && confirming) return 'nothing-to-confirm'
  if (phase === 'idle' && !forced && !intent) return 'pass'
  return 'propose'
}

// The phase a proposal's answer leads to; null: the message is not about jobs after all.
export function phaseAfterProposal(reply: ConversationalCronReply): CronPhase | null {
  if (reply.kind === 'not_cron') return null
  if (reply.kind === 'confirmation') return 'confirmation'
  if (reply.kind === 'clarification' || reply.kind === 'selection') return 'collecting'
  return 'idle'
}

const NO_PENDING = /no pending Cron proposal/i

// The phase after a failed request. A confirm word keeps its phase (the same word can be sent
// again), unless the service has no proposal left to confirm.
export function phaseAfterFailure(phase: CronPhase, word: CronWord, failure: string): CronPhase {
  if (word === 'confirm' || word === 'confirm-delete') return NO_PENDING.test(failure) ? 'idle' : phase
  return phase === 'idle' ? 'idle' : 'collecting'
}

// ---- replies --------------------------------------------------------------------------------

// A value inside a table cell: bars escaped, line breaks as <br>.
export function cell(value: string): string {
  return value.replace(/\|/g, '\\|').replace(/\r?\n/g, '<br>')
}

const ACTION_TITLES: Record<CronProposalAction, string> = {
  create: '创建定时任务',
  update: '修改定时任务',
  pause: '停用定时任务',
  resume: '启用定时任务',
  delete: '删除定时任务',
}

const ACTION_WORDS: Record<CronProposalAction, string> = {
  create: '创建',
  update: '修改',
  pause: '暂停',
  resume: '恢复',
  delete: '删除',
}

// The reply to a proposal the routing took on (every kind but "not_cron").
export function proposalReply(reply: Exclude<ConversationalCronReply, { kind: 'not_cron' }>): string {
  switch (reply.kind) {
    case 'clarification':
    case 'cancelled':
      return reply.message
    case 'selection':
      return [
        reply.message,
        '',
        '| 任务 | 时间 | 状态 |',
        '|---|---|---|',
        ...reply.candidates.map((c) => `| ${cell(c.name)} | ${cell(c.scheduleSummary ?? '未记录')} | ${c.enabled ? '启用' : '停用'} |`),
      ].join('\n')
    case 'confirmation': {
      const p = reply.proposal
      return [
        `## ${ACTION_TITLES[p.action] ?? p.action}`,
        '',
        '| 项目 | 设定 |',
        '|---|---|',
        ...p.rows.map((r) => `| ${cell(r.label)} | ${cell(r.value)} |`),
        '',
        `回复“${p.requiredConfirmation}”或 Confirm 执行；继续发送修改内容会生成新的确认单；回复“取消”或 Cancel 放弃。`,
      ].join('\n')
    }
  }
}

export function confirmedReply(done: ConfirmedConversationalCron): string {
  return [
    '定时任务变更已执行。',
    '',
    `- 任务：${done.spec.name}`,
    `- 操作：${ACTION_WORDS[done.action] ?? done.action}`,
    `- 执行智能体：${done.spec.agentId}`,
    `- 执行时间：${done.spec.scheduleSummary}`,
  ].join('\n')
}

// The parser's own time-out, and a request to the gateway that got no answer in time (the
// connection says "<method> timed out after 30s").
const TIMED_OUT = /Cron proposal parser timed out|Request timed out|\btimed out after \d/i

export function failureReply(failure: string): string {
  return TIMED_OUT.test(failure) ? '定时任务解析超时，请重新发送刚才的信息后再试。' : `定时任务处理失败：${failure}`
}

export const NOTHING_TO_CONFIRM = '当前对话没有待确认的定时任务变更。'

// Shown under the transcript while a request is answered.
export const WORKING_ROW = '正在整理定时任务...'
