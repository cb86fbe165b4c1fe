// The rules of scheduled jobs set up by chatting: words, intent, the phase's decision, replies.
import { describe, expect, it } from 'vitest'
import type { ConversationalCronReply } from '@/bridge'
import {
  cell,
  confirmedReply,
  cronWord,
  decideStep,
  failureReply,
  hasChangeWords,
  hasCronIntent,
  phaseAfterFailure,
  phaseAfterProposal,
  proposalReply,
  type CronPhase,
  type CronWord,
} from './cronDialogue'

describe('words', () => {
  it.each<[string, CronWord]>([
    ['确认', 'confirm'],
    ['确认删除', 'confirm-delete'],
    [' 取消 ', 'cancel'],
    ['Confirm', 'confirm'],
    ['Confirm Delete', 'confirm-delete'],
    ['confirmdelete', 'confirm-delete'],
    [' cancel ', 'cancel'],
    ['confirm it', null],
    ['确认一下', null],
    ['', null],
  ])('%j → %s', (text, word) => {
    expect(cronWord(text)).toBe(word)
  })
})

describe('intent', () => {
  it.each<[string, boolean]>([
    ['每天8点提醒我喝水', true],
    ['8点', false],
    ['提醒我', false],
    ['下午3:30开会提醒', true],
    ['remind me at 9', true],
    ['Remind me every morning at 8', true],
    ['set a reminder', true],
    ['my reminders', false],
    ['cron', true],
    ['what is a cronjob', false],
    ['把定时任务改成9点', true],
    ['暂停这个任务', true],
    ['任务删除', true],
    ['帮我新建一个提醒任务', true],
    ['   ', false],
  ])('%j → %s', (text, intent) => {
    expect(hasCronIntent(text)).toBe(intent)
  })

  it.each<[string, boolean]>([
    ['改成9点', true],
    ['取消吧', true],
    ['换成周一', true],
    ['谢谢', false],
  ])('change words: %j → %s', (text, change) => {
    expect(hasChangeWords(text)).toBe(change)
  })
})

describe('the phase decides', () => {
  it.each<[CronPhase, CronWord, boolean, boolean, string]>([
    ['idle', null, false, false, 'pass'],
    ['idle', null, false, true, 'propose'],
    ['idle', null, true, false, 'propose'],
    ['idle', 'cancel', false, true, 'propose'],
    ['idle', 'confirm', true, false, 'propose'],
    ['collecting', 'cancel', false, false, 'cancel'],
    ['collecting', 'confirm', false, false, 'nothing-to-confirm'],
    ['collecting', 'confirm-delete', false, false, 'nothing-to-confirm'],
    ['collecting', null, false, false, 'propose'],
    ['confirmation', 'confirm', false, false, 'confirm'],
    ['confirmation', 'confirm-delete', false, false, 'confirm'],
    ['confirmation', 'cancel', false, false, 'cancel'],
    ['confirmation', null, false, false, 'propose'],
  ])('%s + word %s, intent %s, forced %s → %s', (phase, word, intent, forced, step) => {
    expect(decideStep(phase, word, intent, forced)).toBe(step)
  })

  it.each<[ConversationalCronReply['kind'], CronPhase | null]>([
    ['not_cron', null],
    ['confirmation', 'confirmation'],
    ['clarification', 'collecting'],
    ['selection', 'collecting'],
    ['cancelled', 'idle'],
  ])('a proposal answered %s → %s', (kind, phase) => {
    expect(phaseAfterProposal({ kind } as ConversationalCronReply)).toBe(phase)
  })

  it.each<[CronPhase, CronWord, string, CronPhase]>([
    ['idle', null, 'boom', 'idle'],
    ['collecting', null, 'boom', 'collecting'],
    ['confirmation', null, 'boom', 'collecting'],
    ['confirmation', 'confirm', 'internal error: Cron proposal parser timed out', 'confirmation'],
    ['confirmation', 'confirm-delete', "this proposal requires an exact '确认删除' message", 'confirmation'],
    ['confirmation', 'confirm', 'invalid input: this conversation has no pending Cron proposal', 'idle'],
  ])('%s + word %s failing %j → %s', (phase, word, failure, next) => {
    expect(phaseAfterFailure(phase, word, failure)).toBe(next)
  })
})

describe('replies', () => {
  it('a cell escapes bars and keeps line breaks as <br>', () => {
    expect(cell('a|b\nc\r\nd')).toBe('a\\|b<br>c<br>d')
  })

  it('the selection table: a missing schedule reads 未记录', () => {
    const text = proposalReply({
      kind: 'selection',
      message: '找到多个任务，请说明要修改哪一个：',
      candidates: [
        { name: '喝水|提醒', scheduleSummary: '每天 08:00', enabled: true },
        { name: '周报', enabled: false },
      ],
    })
    expect(text).toBe(
      [
        '找到多个任务，请说明要修改哪一个：',
        '',
        '| 任务 | 时间 | 状态 |',
        '|---|---|---|',
        '| 喝水\\|提醒 | 每天 08:00 | 启用 |',
        '| 周报 | 未记录 | 停用 |',
      ].join('\n'),
    )
  })

  it('the confirmation table with its title and the confirmation word', () => {
    const text = proposalReply({
      kind: 'confirmation',
      proposal: {
        sourceConversationId: 'c',
        sourceAgentId: 'main',
        version: 1,
        action: 'delete',
        spec: { name: 'x', agentId: 'main', scheduleSummary: '' },
        rows: [
          { label: '任务', value: 'a|b' },
          { label: '内容', value: '第一行\n第二行' },
        ],
        requiredConfirmation: '确认删除',
        createdAtMs: 0,
      },
    })
    expect(text.split('\n')).toEqual([
      '## 删除定时任务',
      '',
      '| 项目 | 设定 |',
      '|---|---|',
      '| 任务 | a\\|b |',
      '| 内容 | 第一行<br>第二行 |',
      '',
      '回复“确认删除”或 Confirm 执行；继续发送修改内容会生成新的确认单；回复“取消”或 Cancel 放弃。',
    ])
  })

  it('the confirmed summary', () => {
    expect(
      confirmedReply({
        action: 'pause',
        proposalVersion: 2,
        spec: { name: '喝水提醒', agentId: 'main', scheduleSummary: '每天 08:00' },
        gatewayResult: {},
      }),
    ).toBe('定时任务变更已执行。\n\n- 任务：喝水提醒\n- 操作：暂停\n- 执行智能体：main\n- 执行时间：每天 08:00')
  })

  it.each([
    ['internal error: Cron proposal parser timed out', '定时任务解析超时，请重新发送刚才的信息后再试。'],
    ['REQUEST TIMED OUT', '定时任务解析超时，请重新发送刚才的信息后再试。'],
    ['propose timed out after 30s', '定时任务解析超时，请重新发送刚才的信息后再试。'],
    ['gateway closed', '定时任务处理失败：gateway closed'],
  ])('a failure %j', (failure, reply) => {
    expect(failureReply(failure)).toBe(reply)
  })
})
