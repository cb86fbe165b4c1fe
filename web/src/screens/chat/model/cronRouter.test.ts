// The routing of scheduled-job requests in the chat, on fake ports: what it asks the job
// service, what it stores and shows, what comes back to the composer, and the phase it keeps.
import { describe, expect, it, vi } from 'vitest'

vi.mock('@/bridge', () => import('./controller.fixtures').then((f) => f.scriptedBridge()))
import type { ConversationalCronReply, Message } from '@/bridge'
import { conversationsStore, seedConversationsForTest } from '@/stores/conversations'
import { CONV, chat, deferred, message, settle, shell, startChat, started, texts, useScriptedShell, type Deferred } from './controller.fixtures'
import { CronRouter, type CronRouterPorts } from './cronRouter'

const CONFIRMATION: ConversationalCronReply = {
  kind: 'confirmation',
  proposal: {
    sourceConversationId: CONV,
    sourceAgentId: 'main',
    version: 1,
    action: 'create',
    spec: { name: '喝水提醒', agentId: 'main', scheduleSummary: '每天 08:00' },
    rows: [{ label: '任务名称', value: '喝水提醒' }],
    requiredConfirmation: '确认',
    createdAtMs: 0,
  },
}
const CONFIRMED = { action: 'create', proposalVersion: 1, spec: CONFIRMATION.proposal.spec, gatewayResult: {} }

type Answer = unknown | ((args: Record<string, unknown>) => unknown)

// The router over a fake invoke that answers by command; a thrown Error is a failed command.
function fakeRouter(answers: Record<string, Answer>) {
  const calls: [string, Record<string, unknown>][] = []
  const shown: { id: string; stored: string[]; text: string }[] = []
  const given: { id: string; text: string; notice?: string }[] = []
  const busy: Record<string, boolean> = {}
  let seq = 0
  const ports: CronRouterPorts = {
    invoke: (async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push([cmd, args])
      const a = answers[cmd]
      const value = typeof a === 'function' ? (a as (x: Record<string, unknown>) => unknown)(args) : a
      if (value instanceof Error) throw value
      if (value !== undefined) return value
      if (cmd === 'append_message') return { id: `m${++seq}`, role: args.role, content: args.content } as Partial<Message>
      return null
    }) as never,
    defaultAgent: () => 'main',
    timeZone: () => 'Europe/Berlin',
    show: (id, stored, text) => shown.push({ id, stored: stored.map((m) => `${m.role}:${m.content}`), text }),
    giveBack: (id, text, _attachments, notice) => given.push({ id, text, notice }),
  }
  const router = new CronRouter(ports, busy)
  const sent = (cmd: string) => calls.filter(([c]) => c === cmd).map(([, a]) => a)
  return { router, calls, shown, given, busy, sent }
}

describe('the router', () => {
  it('a request: proposed with the agent and time zone, the exchange stored and shown, then confirmed', async () => {
    const f = fakeRouter({ propose_conversational_cron: CONFIRMATION, confirm_conversational_cron: CONFIRMED })
    expect(await f.router.route('agent:ops:c9', '每天8点提醒我喝水', [])).toBe(true)
    expect(f.sent('propose_conversational_cron')).toEqual([
      { input: { sourceConversationId: 'agent:ops:c9', sourceAgentId: 'ops', message: '每天8点提醒我喝水', timezone: 'Europe/Berlin' } },
    ])
    expect(f.sent('append_message').map((a) => a.role)).toEqual(['user', 'assistant'])
    expect(f.shown[0].stored[0]).toBe('user:每天8点提醒我喝水')
    expect(f.shown[0].stored[1]).toContain('## 创建定时任务')
    expect(f.router.phase('agent:ops:c9')).toBe('confirmation')

    expect(await f.router.route('agent:ops:c9', ' 确认 ', [])).toBe(true)
    expect(f.sent('confirm_conversational_cron')).toEqual([{ input: { sourceConversationId: 'agent:ops:c9', message: '确认' } }])
    expect(f.shown[1].stored[1]).toContain('定时任务变更已执行。')
    expect(f.router.phase('agent:ops:c9')).toBe('idle')
  })

  it('a conversation id without an agent proposes for the default agent', async () => {
    const f = fakeRouter({ propose_conversational_cron: CONFIRMATION })
    await f.router.route('c-plain', 'remind me at 9', [])
    expect((f.sent('propose_conversational_cron')[0].input as { sourceAgentId: string }).sourceAgentId).toBe('main')
  })

  it.each([
    ['ordinary text', 'hello there', []],
    ['a request with an image', '每天8点提醒我喝水', [{ path: '/tmp/a.png' }]],
  ])('%s goes to the gateway without a call', async (_name, text, attachments) => {
    const f = fakeRouter({})
    expect(await f.router.route(CONV, text, attachments)).toBe(false)
    expect(f.calls).toEqual([])
  })

  it('"not_cron" sends the message on and ends a dialogue', async () => {
    const answers: ConversationalCronReply[] = [{ kind: 'clarification', message: '几点？' }, { kind: 'not_cron' }]
    const f = fakeRouter({ propose_conversational_cron: () => answers.shift() })
    await f.router.route(CONV, '提醒我每天喝水', [])
    expect(f.router.phase(CONV)).toBe('collecting')
    expect(await f.router.route(CONV, '算了，讲个笑话', [])).toBe(false)
    expect(f.sent('propose_conversational_cron')).toHaveLength(2)
    expect(f.sent('append_message')).toHaveLength(2)
    expect(f.router.phase(CONV)).toBe('idle')
  })

  it.each([
    ['a record of this conversation', [{ conversationId: CONV }], true],
    ['records of other conversations only', [{ conversationId: 'agent:main:other' }], false],
    ['a failed read', new Error('store locked'), true],
  ])('change words alone with %s: routed = %s', async (_name, records, routed) => {
    const f = fakeRouter({ list_managed_cron_outputs: records, propose_conversational_cron: CONFIRMATION })
    expect(await f.router.route(CONV, '换成周一', [])).toBe(routed)
    expect(f.sent('propose_conversational_cron')).toHaveLength(routed ? 1 : 0)
    expect(f.busy).toEqual({})
  })

  it('a confirm word while collecting is answered here, the phase kept', async () => {
    const f = fakeRouter({ propose_conversational_cron: { kind: 'clarification', message: '几点？' } })
    await f.router.route(CONV, '每天提醒我喝水', [])
    expect(await f.router.route(CONV, '确认', [])).toBe(true)
    expect(f.sent('confirm_conversational_cron')).toHaveLength(0)
    expect(f.sent('propose_conversational_cron')).toHaveLength(1)
    expect(f.shown[1].stored).toEqual(['user:确认', 'assistant:当前对话没有待确认的定时任务变更。'])
    expect(f.router.phase(CONV)).toBe('collecting')
  })

  it('a cancel word in a dialogue cancels; the service says what was dropped', async () => {
    const f = fakeRouter({
      propose_conversational_cron: CONFIRMATION,
      cancel_conversational_cron: { kind: 'cancelled', message: '已取消当前待确认的定时任务变更。' },
    })
    await f.router.route(CONV, '每天8点提醒我喝水', [])
    expect(await f.router.route(CONV, '取消', [])).toBe(true)
    expect(f.sent('cancel_conversational_cron')).toEqual([{ sourceConversationId: CONV }])
    expect(f.shown[1].stored[1]).toBe('assistant:已取消当前待确认的定时任务变更。')
    expect(f.router.phase(CONV)).toBe('idle')
  })

  it('a parser time-out on 确认 stores the time-out reply and keeps the confirmation', async () => {
    const f = fakeRouter({
      propose_conversational_cron: CONFIRMATION,
      confirm_conversational_cron: new Error('internal error: Cron proposal parser timed out'),
    })
    await f.router.route(CONV, '每天8点提醒我喝水', [])
    expect(await f.router.route(CONV, '确认', [])).toBe(true)
    expect(f.shown[1].stored[1]).toBe('assistant:定时任务解析超时，请重新发送刚才的信息后再试。')
    expect(f.router.phase(CONV)).toBe('confirmation')
    expect(f.busy).toEqual({})
  })

  it('a failed proposal stores the failure; the mark clears', async () => {
    const f = fakeRouter({ propose_conversational_cron: new Error('gateway closed') })
    expect(await f.router.route(CONV, '每天8点提醒我喝水', [])).toBe(true)
    expect(f.shown[0].stored[1]).toBe('assistant:定时任务处理失败：gateway closed')
    expect(f.router.phase(CONV)).toBe('idle')
    expect(f.busy).toEqual({})
  })

  it('while a request is answered: marked busy, a second message comes back and sends nothing', async () => {
    const held: Deferred = deferred()
    const f = fakeRouter({ propose_conversational_cron: () => held.promise })
    const first = f.router.route(CONV, '每天8点提醒我喝水', [])
    await Promise.resolve()
    expect(f.busy).toEqual({ [CONV]: true })
    expect(await f.router.route(CONV, '每天9点提醒我吃药', [])).toBe(true)
    expect(f.given).toEqual([{ id: CONV, text: '每天9点提醒我吃药', notice: undefined }])
    expect(f.sent('propose_conversational_cron')).toHaveLength(1)
    held.resolve(CONFIRMATION)
    expect(await first).toBe(true)
    expect(f.busy).toEqual({})
  })

  it('a message that cannot be stored comes back with the failure', async () => {
    const f = fakeRouter({ propose_conversational_cron: CONFIRMATION, append_message: new Error('disk full') })
    expect(await f.router.route(CONV, '每天8点提醒我喝水', [])).toBe(true)
    expect(f.given).toEqual([{ id: CONV, text: '每天8点提醒我喝水', notice: 'disk full' }])
    expect(f.shown).toEqual([])
    expect(f.busy).toEqual({})
  })

  it('a conversation deleted while its request is answered: nothing stored, its phase gone', async () => {
    const held: Deferred = deferred()
    const f = fakeRouter({ propose_conversational_cron: () => held.promise })
    const routed = f.router.route(CONV, '每天8点提醒我喝水', [])
    await Promise.resolve()
    f.router.forget(CONV)
    expect(f.busy).toEqual({})
    held.resolve(CONFIRMATION)
    expect(await routed).toBe(true)
    expect(f.sent('append_message')).toEqual([])
    expect(f.router.phase(CONV)).toBe('idle')
  })
})

describe('in the chat', () => {
  useScriptedShell()

  it('the exchange shows without a run, counts two messages and names the conversation', async () => {
    await startChat()
    seedConversationsForTest({ activeId: CONV })
    chat.select(CONV)
    await settle()
    shell.answers.propose_conversational_cron = CONFIRMATION
    const held = shell.hold('propose_conversational_cron')
    const sending = chat.send('每天8点提醒我喝水')
    await settle()
    expect(chat.state.cronBusy[CONV]).toBe(true)
    held.resolve(CONFIRMATION)
    await sending
    await settle()
    expect(chat.state.cronBusy[CONV]).toBeUndefined()
    expect(shell.count('send_chat')).toBe(0)
    expect(texts()).toEqual(['user:每天8点提醒我喝水', expect.stringContaining('assistant:## 创建定时任务')])
    const entry = conversationsStore.items.find((c) => c.id === CONV)!
    expect(entry.messageCount).toBe(2)
    expect(shell.argsOf('rename_conversation')).toEqual([{ id: CONV, title: '每天8点提醒我喝水' }])
  })

  it('a reply that cannot be stored: the message shows, the composer keeps what was typed, with the failure', async () => {
    await startChat()
    chat.select(CONV)
    await settle()
    shell.answers.propose_conversational_cron = CONFIRMATION
    shell.answers.append_message = (args: { role: string; content: string }) => {
      if (args.role === 'assistant') throw new Error('database is locked')
      return message(CONV, 'user', args.content)
    }
    chat.state.composer.text = 'next thought'
    await chat.send('每天8点提醒我喝水')
    await settle()
    expect(texts()).toEqual(['user:每天8点提醒我喝水'])
    expect(chat.state.composer.text).toBe('next thought')
    expect(chat.state.composerNotice).toBe('database is locked')
    expect(conversationsStore.items.find((c) => c.id === CONV)!.messageCount).toBe(1)
  })

  it('an ordinary message still starts a run', async () => {
    await startChat()
    chat.select(CONV)
    await settle()
    shell.answers.send_chat = started('r1', 'hello')
    void chat.send('hello')
    await settle()
    expect(shell.count('send_chat')).toBe(1)
    expect(shell.count('propose_conversational_cron')).toBe(0)
  })
})
