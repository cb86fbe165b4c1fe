// The chat view's run state machine, paging, unread marks and poller, driven through a scripted
// shell: commands answer when a test says so (deferred), events arrive when a test emits them.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

// The shared stores reach the shell through the bridge: here, the scripted shell of the test.
const bridge = vi.hoisted(() => ({ invoke: null as null | ((cmd: string, args?: Record<string, unknown>) => Promise<unknown>) }))
vi.mock('@/bridge', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => bridge.invoke!(cmd, args) }))
import type { ChatEvent, ConversationMeta, Message, SyncCronOutputsResult } from '@/bridge'
import { ChatController } from './controller'
import { FOLLOW_UP_LIMIT } from './followUps'
import { STOP_COORDINATES_MISSING } from './stopping'
import type { ChatPorts } from './context'
import { activityStore } from '@/stores/activity'
import { agentsChanged, agentsStore } from '@/stores/agents'
import { conversationsStore, openWorkspace, pinConversation, removeConversation, renameConversation, select } from '@/stores/conversations'
import { navStore } from '@/stores/nav'
import { setEffort, setShowThinking } from '@/stores/preferences'
import { unreadStore } from '@/stores/unread'
import { useStorageBackend } from '@/logic/storage'
import { NEWEST } from './transcript'
import { pendingModels } from './pendingModels'

interface Deferred<T = unknown> {
  promise: Promise<T>
  resolve(v: T): void
  reject(e: unknown): void
}
function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}

const CONV = 'agent:main:c1'
const OTHER = 'agent:main:c2'

function meta(id: string, extra: Partial<ConversationMeta> = {}): ConversationMeta {
  return { id, title: 'New chat', updated_at_ms: 1000, created_at_ms: 1000, pinned: false, message_count: 0, archived: false, ...extra }
}

let nextSeq = 1
function message(conversationId: string, role: 'user' | 'assistant', content: string, extra: Partial<Message> = {}): Message {
  const seq = nextSeq++
  return { id: `m${seq}`, conversation_id: conversationId, role, content, tool_calls: [], attachments: [], created_at_ms: 5000 + seq, seq, ...extra }
}

const NO_SYNC: SyncCronOutputsResult = { compatible: true, imported: 0, skipped: 0, conversationIds: [], messageIds: [], removedMessageIds: [] }

// A shell whose commands answer from `answers` (a function of the arguments, or a value);
// `hold(cmd)` makes the next call of a command wait for the test.
class Shell {
  calls: { cmd: string; args: Record<string, unknown> }[] = []
  answers: Record<string, unknown> = {}
  held = new Map<string, Deferred[]>()
  listeners = new Map<string, (e: { payload: unknown }) => void>()
  focusHandler: ((f: boolean) => void) | null = null
  cronListener: ((r: SyncCronOutputsResult) => void) | null = null
  focused = false
  attention: boolean[] = []
  syncResult: SyncCronOutputsResult = NO_SYNC
  messages = new Map<string, Message[]>()
  lists: ConversationMeta[] = [meta(CONV), meta(OTHER, { updated_at_ms: 500 })]
  private uuid = 0

  hold(cmd: string): Deferred {
    const d = deferred()
    this.held.set(cmd, [...(this.held.get(cmd) ?? []), d])
    return d
  }

  count(cmd: string): number {
    return this.calls.filter((c) => c.cmd === cmd).length
  }
  argsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args)
  }

  invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ cmd, args })
    const waiting = this.held.get(cmd)
    if (waiting && waiting.length > 0) return waiting.shift()!.promise
    if (cmd in this.answers) {
      const a = this.answers[cmd]
      return typeof a === 'function' ? a(args) : a
    }
    switch (cmd) {
      case 'list_conversations':
        return this.lists
      case 'core_version':
        return '1.2.3'
      case 'platform_tag':
        return 'linux'
      case 'gateway_status':
        return { kind: 'connected' }
      case 'gateway_runtime_status':
        return { installed: true }
      case 'gateway_request':
        return args.method === 'agents.list' ? { agents: [{ id: 'main' }], defaultId: 'main' } : {}
      case 'messages_for_page': {
        const all = this.messages.get(args.conversationId as string) ?? []
        const below = all.filter((m) => m.seq < (args.before as number))
        return below.slice(Math.max(0, below.length - (args.limit as number)))
      }
      case 'append_message':
        return message(args.conversationId as string, args.role as 'assistant', args.content as string)
      case 'create_conversation':
        return meta('agent:main:new')
      default:
        return null
    }
  }

  ports(): ChatPorts {
    return {
      invoke: this.invoke as never,
      listen: (async (name: string, handler: (e: { payload: unknown }) => void) => {
        this.listeners.set(name, handler)
        return () => this.listeners.delete(name)
      }) as never,
      syncCronOutputs: async () => {
        this.calls.push({ cmd: 'sync_cron_outputs', args: {} })
        return this.syncResult
      },
      onCronImport: (listener) => {
        this.cronListener = listener
        return () => (this.cronListener = null)
      },
      listenFocus: async (h) => {
        this.focusHandler = h
        return () => {}
      },
      attention: {
        isFocused: async () => this.focused,
        setAttention: async (on) => void this.attention.push(on),
        now: () => Date.now(),
      },
      frame: (cb) => cb(),
      uuid8: () => (++this.uuid).toString(16).padStart(8, '0'),
      now: () => Date.now(),
      mark: () => {},
    }
  }

  chat(e: Partial<ChatEvent> & { runId: string }): void {
    this.listeners.get('chat:event')?.({
      payload: { sessionKey: CONV, state: 'delta', deltaText: '', message: null, usage: null, seq: 0, ...e },
    })
  }
}

let shell: Shell
let chat: ChatController

async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve()
  await vi.advanceTimersByTimeAsync(0)
}

async function startChat(): Promise<void> {
  chat = new ChatController(shell.ports())
  await chat.start()
  await settle()
}

const texts = () => chat.transcript.map((b) => `${b.role}:${b.raw}`)

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(1_000_000)
  nextSeq = 1
  shell = new Shell()
  bridge.invoke = shell.invoke
  Object.assign(agentsStore, { list: [], defaultId: 'main' })
  Object.assign(conversationsStore, { items: [], activeId: null, selectedAgentId: null })
  navStore.tab = 'chat'
  unreadStore.conversationIds = []
  unreadStore.notifiedKeys = []
})
afterEach(() => {
  chat?.dispose()
  vi.useRealTimers()
})

// send_chat's answer for the message the page sent.
function started(runId: string, text: string) {
  return { run_id: runId, user_message: message(CONV, 'user', text) }
}

describe('a run', () => {
  it('streams deltas into one bubble, replaces on replace:true, and finishes as a provisional final', async () => {
    await startChat()
    const send = shell.hold('send_chat')
    void chat.send('hello')
    await settle()
    expect(texts()).toEqual(['user:hello', 'assistant:'])
    expect(activityStore.runningIds.has(CONV)).toBe(true)

    // An event before send_chat answered binds the run id.
    shell.chat({ runId: 'r1', deltaText: 'Hel' })
    shell.chat({ runId: 'r1', deltaText: 'lo' })
    expect(texts()).toEqual(['user:hello', 'assistant:Hello'])
    send.resolve(started('r1', 'hello'))
    await settle()
    expect(chat.transcript[0].id).toMatch(/^m\d+$/) // the stored user message
    expect(shell.count('cancel_chat')).toBe(0)

    shell.chat({ runId: 'r1', deltaText: 'Goodbye', replace: true })
    expect(texts()[1]).toBe('assistant:Goodbye')
    shell.chat({ runId: 'r1', state: 'final', deltaText: '!' })
    const reply = chat.transcript[1]
    expect(reply.raw).toBe('Goodbye!')
    expect(reply.provisionalFinalized).toBe(true)
    expect(activityStore.runningIds.size).toBe(0)
    expect(conversationsStore.items.find((c) => c.id === CONV)?.messageCount).toBe(2)
    // The title came from the first message.
    expect(shell.argsOf('rename_conversation')).toEqual([{ id: CONV, title: 'hello' }])
  })

  it('a different run id from send_chat cancels the one events had bound and keeps the returned one', async () => {
    await startChat()
    const send = shell.hold('send_chat')
    void chat.send('hi')
    await settle()
    shell.chat({ runId: 'early', deltaText: 'x' })
    send.resolve(started('late', 'hi'))
    await settle()
    expect(shell.argsOf('cancel_chat')).toEqual([{ runId: 'early' }])
    shell.chat({ runId: 'early', deltaText: 'ignored' })
    shell.chat({ runId: 'late', deltaText: 'y', state: 'final' })
    expect(texts()[1]).toBe('assistant:xy')
  })

  it('a failed send shows the warning in the reply bubble and ends the run', async () => {
    await startChat()
    shell.answers.send_chat = () => Promise.reject('boom')
    await chat.send('hi')
    await settle()
    expect(texts()).toEqual(['user:hi', 'assistant:\u26a0\ufe0f boom'])
    expect(activityStore.runningIds.size).toBe(0)
  })

  it('a send_chat answer for a run no longer tracked cancels it and deletes its user message', async () => {
    await startChat()
    const send = shell.hold('send_chat')
    void chat.send('hi')
    await settle()
    shell.answers.delete_conversation = null
    await removeConversation(CONV)
    const user = message(CONV, 'user', 'hi')
    send.resolve({ run_id: 'r9', user_message: user })
    await settle()
    expect(shell.argsOf('cancel_chat')).toEqual([{ runId: 'r9' }])
    expect(shell.argsOf('delete_message')).toEqual([{ conversationId: CONV, messageId: user.id }])
  })

  it.each([
    ['error', 'The assistant response failed.'],
    ['aborted', 'Stopped.'],
  ])('an empty %s end shows its text', async (state, text) => {
    await startChat()
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    await settle()
    shell.chat({ runId: 'r1', state: state as ChatEvent['state'] })
    expect(texts()[1]).toBe(`assistant:\u26a0\ufe0f ${text}`)
  })
})

describe('attachments', () => {
  it('the gateway gets the text with the attachment manifest; the stored message keeps the typed text', async () => {
    await startChat()
    shell.answers.send_chat = started('r1', 'see the report')
    const pdf = { type: 'file', mimeType: 'application/pdf', fileName: 'q3.pdf', path: '/home/ann/q3.pdf', sizeBytes: 4096 }
    await chat.send('see the report', [pdf])
    shell.chat({ runId: 'r1', state: 'final', deltaText: 'ok' })
    await chat.send('', [pdf])
    const [withText, alone] = shell.argsOf('send_chat')
    expect(withText).toMatchObject({ conversationId: CONV, message: 'see the report', attachments: [pdf] })
    expect(withText.gatewayMessage).toMatch(/^see the report\n\nAttachment manifest:\n/)
    expect(withText.gatewayMessage).toContain('\n  path: /home/ann/q3.pdf\n')
    expect(withText.gatewayMessage).toContain('\n  suggested_handling: inspect page count/metadata first; read selected pages only')
    expect(alone).toMatchObject({ message: '', attachments: [pdf] })
    expect(alone.gatewayMessage).toMatch(/^Attachment manifest:\n/)
  })

  it('without attachments no separate gateway text is sent', async () => {
    await startChat()
    shell.answers.send_chat = started('r1', 'plain')
    await chat.send('plain')
    expect(shell.argsOf('send_chat')[0]).not.toHaveProperty('gatewayMessage')
  })

  it('the platform tag reaches the composer', async () => {
    shell.answers.platform_tag = 'macos'
    await startChat()
    expect(chat.state.platform).toBe('macos')
  })

  it("deleting a conversation forgets its composer history", async () => {
    const store = new Map<string, string>([
      ['vel.composerHistory', JSON.stringify({ [CONV]: ['hello'], [OTHER]: ['kept'] })],
    ])
    useStorageBackend({
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
      removeItem: (k: string) => void store.delete(k),
    } as unknown as Storage)
    try {
      await startChat()
      await removeConversation(CONV)
      expect(JSON.parse(store.get('vel.composerHistory')!)).toEqual({ [OTHER]: ['kept'] })
    } finally {
      useStorageBackend(undefined)
    }
  })
})

describe('stopping', () => {
  it('before the ids are known: "Stopped." at once, cancel only once both ids are there, stored once', async () => {
    await startChat()
    const send = shell.hold('send_chat')
    void chat.send('hi')
    await settle()
    chat.stop()
    await settle()
    expect(texts()[1]).toBe('assistant:Stopped.')
    expect(shell.count('cancel_chat')).toBe(0)
    // An event brings the run id, but the user message is not known yet: still no cancel.
    shell.chat({ runId: 'r1', deltaText: 'late text' })
    await settle()
    expect(shell.count('cancel_chat')).toBe(0)
    send.resolve(started('r1', 'hi'))
    await settle()
    expect(shell.argsOf('cancel_chat')).toEqual([{ runId: 'r1' }])
    expect(shell.argsOf('append_message')).toEqual([{ conversationId: CONV, role: 'assistant', content: 'Stopped.' }])
    expect(chat.transcript[1].id).toMatch(/^m\d+$/)
    expect(texts()[1]).toBe('assistant:Stopped.')
    // Events of the stopped run change nothing now.
    shell.chat({ runId: 'r1', state: 'final', deltaText: 'more' })
    await settle()
    expect(shell.count('append_message')).toBe(1)
    expect(activityStore.runningIds.size).toBe(0)
    expect(chat.state.activeRun).toBe(null)
  })

  it('mid-stream keeps the partial text; a failed clean-up shows the notice, returns the next message, and Retry finishes it', async () => {
    await startChat()
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    shell.chat({ runId: 'r1', deltaText: 'partial' })
    const cancel = shell.hold('cancel_chat')
    chat.stop()
    cancel.reject('cannot isolate stopped response: remote gateway')
    await settle()
    expect(chat.state.stopNotices[CONV]).toBe(
      'The response stopped, but it could not be excluded from the next turn. A following message will be returned to the composer until this is fixed.\ncannot isolate stopped response: remote gateway',
    )
    expect(texts()[1]).toBe('assistant:partial')

    // A message while the clean-up failed comes back to the composer.
    shell.hold('cancel_chat').reject('still failing')
    await chat.send('next one')
    await settle()
    expect(chat.state.composer.text).toBe('next one')
    expect(shell.count('send_chat')).toBe(1)

    chat.retryStop(CONV)
    await settle()
    expect(chat.state.stopNotices[CONV]).toBeUndefined()
    expect(shell.argsOf('append_message')).toEqual([{ conversationId: CONV, role: 'assistant', content: 'partial' }])
    expect(chat.state.activeRun).toBe(null)
  })

  it('a send that fails while stopping ends the clean-up without coordinates', async () => {
    await startChat()
    const send = shell.hold('send_chat')
    void chat.send('hi')
    await settle()
    chat.stop()
    send.reject('gateway not connected')
    await settle()
    expect(shell.count('cancel_chat')).toBe(0)
    expect(shell.count('append_message')).toBe(0)
    expect(chat.state.stopNotices[CONV]).toBeUndefined()
    expect(STOP_COORDINATES_MISSING).toBe('stopped run coordinates were not available')
  })
})

describe('follow-ups', () => {
  it('queue during a run and start one by one when it ends; the 21st comes back to the composer', async () => {
    await startChat()
    shell.answers.send_chat = (args: { message: string }) => started(`run-${args.message}`, args.message)
    await chat.send('first')
    for (let i = 1; i <= FOLLOW_UP_LIMIT; i++) await chat.send(`f${i}`)
    expect(chat.state.queues[CONV]).toHaveLength(FOLLOW_UP_LIMIT)
    await chat.send('one too many')
    expect(chat.state.queues[CONV]).toHaveLength(FOLLOW_UP_LIMIT)
    expect(chat.state.composer.text).toBe('one too many')
    expect(chat.state.composerNotice).toContain('20')

    chat.editFollowUp(CONV, chat.state.queues[CONV][0].id, 'f1 edited')
    chat.removeFollowUp(CONV, chat.state.queues[CONV][1].id)
    shell.chat({ runId: 'run-first', state: 'final', deltaText: 'done' })
    await settle()
    expect(shell.argsOf('send_chat').map((a) => a.message)).toEqual(['first', 'f1 edited'])
    expect(chat.state.queues[CONV]).toHaveLength(FOLLOW_UP_LIMIT - 2)
  })
})

describe('unread and attention', () => {
  it('a final for another conversation marks it unread and asks for attention once', async () => {
    await startChat()
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    chat.select(OTHER)
    await settle()
    shell.chat({ runId: 'r1', state: 'final', deltaText: 'answer' })
    await settle()
    expect(unreadStore.conversationIds).toEqual([CONV])
    expect(shell.attention).toEqual([true])
    await vi.advanceTimersByTimeAsync(3000)
    expect(shell.attention).toEqual([true, true])
    // Focus ends the repetition and withdraws the request.
    shell.focusHandler?.(true)
    await settle()
    expect(shell.attention).toEqual([true, true, false])
    await vi.advanceTimersByTimeAsync(9000)
    expect(shell.attention).toEqual([true, true, false])
    // Selecting it clears the mark.
    chat.select(CONV)
    expect(unreadStore.conversationIds).toEqual([])
  })

  it('the same final twice notifies once; a focused window is not asked', async () => {
    await startChat()
    shell.focused = true
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    chat.select(OTHER)
    await settle()
    shell.chat({ runId: 'r1', state: 'final' })
    expect(unreadStore.notifiedKeys).toEqual([`chat:${CONV}:r1`])
    expect(unreadStore.conversationIds).toEqual([CONV])
    expect(shell.attention).toEqual([])
  })

  it('stops asking after 10 minutes', async () => {
    await startChat()
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    shell.chat({ runId: 'r1', state: 'final' })
    await settle()
    await vi.advanceTimersByTimeAsync(10 * 60 * 1000 + 3000)
    const asks = shell.attention.filter((a) => a).length
    expect(asks).toBe(200) // at once, then every 3 s until the limit
    expect(shell.attention.at(-1)).toBe(false)
  })
})

describe('the stalled card', () => {
  it('shows after 45 s without events and hides for another 45 s on Keep waiting', async () => {
    await startChat()
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    await vi.advanceTimersByTimeAsync(45_000)
    expect(chat.state.stalled).toBe(false)
    await vi.advanceTimersByTimeAsync(1_000)
    expect(chat.state.stalled).toBe(true)
    expect(chat.state.elapsedS).toBe(46)
    chat.keepWaiting()
    expect(chat.state.stalled).toBe(false)
    await vi.advanceTimersByTimeAsync(45_000)
    expect(chat.state.stalled).toBe(false)
    await vi.advanceTimersByTimeAsync(1_000)
    expect(chat.state.stalled).toBe(true)
    shell.chat({ runId: 'r1', deltaText: 'alive' })
    await vi.advanceTimersByTimeAsync(1_000)
    expect(chat.state.stalled).toBe(false)
  })
})

describe('paging', () => {
  function fill(n: number): void {
    shell.messages.set(CONV, Array.from({ length: n }, (_, i) => message(CONV, i % 2 ? 'assistant' : 'user', `t${i}`)))
  }

  it('loads the newest page, then older pages until one is short', async () => {
    fill(120)
    await startChat()
    expect(chat.transcript).toHaveLength(50)
    expect(chat.transcript[0].raw).toBe('t70')
    expect(shell.argsOf('messages_for_page')[0]).toEqual({ conversationId: CONV, before: NEWEST, limit: 50 })
    chat.loadOlder()
    await settle()
    expect(chat.transcript).toHaveLength(100)
    chat.loadOlder()
    await settle()
    expect(chat.transcript).toHaveLength(120)
    expect(chat.transcript[0].raw).toBe('t0')
    expect(chat.state.olderMayExist).toBe(false)
    chat.loadOlder()
    await settle()
    expect(shell.count('messages_for_page')).toBe(3)
  })

  it('drops a page that answers after another conversation was selected', async () => {
    fill(3)
    shell.messages.set(OTHER, [message(OTHER, 'user', 'other')])
    const first = shell.hold('messages_for_page')
    await startChat()
    chat.select(OTHER)
    await settle()
    first.resolve(shell.messages.get(CONV))
    await settle()
    expect(texts()).toEqual(['user:other'])
  })
})

describe('the output-sync poller', () => {
  it('merges the stored reply over the provisional bubble and appends a new scheduled output', async () => {
    await startChat()
    shell.answers.send_chat = (args: { message: string }) => {
      const user = message(CONV, 'user', args.message)
      shell.messages.set(CONV, [user])
      return { run_id: 'r1', user_message: user }
    }
    await chat.send('hi')
    shell.chat({ runId: 'r1', state: 'final', deltaText: 'the answer' })
    const provisional = chat.transcript[1].id
    expect(provisional).toMatch(/^streaming-/)
    // The native side stored the reply and a scheduled output arrived after it.
    const reply = message(CONV, 'assistant', 'the answer', { created_at_ms: Date.now() + 50 })
    const output = message(CONV, 'assistant', 'scheduled output')
    shell.messages.get(CONV)!.push(reply, output)
    shell.lists = [meta(CONV, { message_count: 3 }), meta(OTHER)]
    await chat.pollPass()
    expect(chat.transcript.map((b) => b.id)).toEqual([chat.transcript[0].id, reply.id, output.id])
    expect(conversationsStore.items.find((c) => c.id === CONV)?.messageCount).toBe(3)
  })

  it('reads the list only when no list change of the page is in flight', async () => {
    await startChat()
    const rename = shell.hold('rename_conversation')
    void renameConversation(CONV, 'Renamed')
    const before = shell.count('list_conversations')
    const pass = chat.pollPass()
    await settle()
    expect(shell.count('list_conversations')).toBe(before)
    shell.lists = [meta(CONV, { title: 'Renamed' }), meta(OTHER)]
    rename.resolve(null)
    await pass
    expect(shell.count('list_conversations')).toBe(before + 1)
    expect(conversationsStore.items.find((c) => c.id === CONV)?.title).toBe('Renamed')
  })
})

describe('the list', () => {
  it('pin re-sorts, delete of the open one selects the next of the agent', async () => {
    await startChat()
    expect(conversationsStore.items.map((c) => c.id)).toEqual([CONV, OTHER])
    await pinConversation(OTHER, true)
    expect(conversationsStore.items.map((c) => c.id)).toEqual([OTHER, CONV])
    expect(conversationsStore.activeId).toBe(CONV)
    await removeConversation(CONV)
    expect(conversationsStore.items.map((c) => c.id)).toEqual([OTHER])
    expect(conversationsStore.activeId).toBe(OTHER)
  })

  it('a failed change leaves the list as it was', async () => {
    await startChat()
    shell.answers.pin_conversation = () => Promise.reject('locked')
    await pinConversation(OTHER, true)
    expect(conversationsStore.items.map((c) => [c.id, c.pinned])).toEqual([
      [CONV, false],
      [OTHER, false],
    ])
  })

  it('a first message without an open conversation creates one for the selected agent', async () => {
    shell.lists = []
    await startChat()
    expect(conversationsStore.activeId).toBe(null)
    shell.answers.send_chat = { run_id: 'r1', user_message: message('agent:main:new', 'user', 'hey') }
    await chat.send('hey')
    expect(shell.argsOf('create_conversation')).toEqual([{ title: null, agentId: 'main' }])
    expect(conversationsStore.activeId).toBe('agent:main:new')
    expect(shell.argsOf('send_chat')[0]).toMatchObject({ conversationId: 'agent:main:new', message: 'hey', thinking: true, effort: 'default' })
  })
})

describe('the shared stores', () => {
  const pageOf = () => shell.argsOf('messages_for_page').map((a) => a.conversationId)

  it('select(id) from another page, before the chat runs, opens the chat tab with that conversation', async () => {
    navStore.tab = 'cron'
    select(OTHER)
    expect([navStore.tab, conversationsStore.activeId]).toEqual(['chat', OTHER])
    await startChat()
    expect(conversationsStore.activeId).toBe(OTHER)
    expect(pageOf()).toEqual([OTHER])
  })

  it('select(id) from another page while the chat runs opens it there; an unknown id falls back to the first', async () => {
    await startChat()
    navStore.tab = 'cron'
    select(OTHER)
    await settle()
    expect([navStore.tab, conversationsStore.activeId]).toEqual(['chat', OTHER])
    expect(pageOf()).toEqual([CONV, OTHER])

    chat.dispose()
    select('agent:main:gone')
    await startChat()
    expect(conversationsStore.activeId).toBe(CONV)
  })

  it('an agents change on another page makes the chat read the agents again', async () => {
    await startChat()
    const reads = () => shell.argsOf('gateway_request').filter((a) => a.method === 'agents.list').length
    const before = reads()
    shell.answers.gateway_request = (args: Record<string, unknown>) =>
      args.method === 'agents.list' ? { agents: [{ id: 'main' }, { id: 'writer' }], defaultId: 'writer' } : {}
    agentsChanged()
    await settle()
    expect(reads()).toBe(before + 1)
    expect([agentsStore.list.map((a) => a.id), agentsStore.defaultId]).toEqual([['main', 'writer'], 'writer'])
  })

  it('thinking and effort set on a settings page go with the next message', async () => {
    await startChat()
    setShowThinking(false)
    setEffort('low')
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    expect(shell.argsOf('send_chat')[0]).toMatchObject({ thinking: false, effort: 'low' })
  })
})

describe('a model picked before the conversation existed', () => {
  const PICKED = 'velmora/deepseek-v4-flash'
  beforeEach(() => pendingModels.clear())
  afterEach(() => pendingModels.clear())

  const sent = () => shell.calls.map((c) => c.cmd).filter((c) => ['create_conversation', 'switch_session_model', 'send_chat'].includes(c))

  it('switches the new conversation before its first message is sent, and only then', async () => {
    shell.lists = []
    await startChat()
    pendingModels.set('main', PICKED)
    shell.answers.send_chat = { run_id: 'r1', user_message: message('agent:main:new', 'user', 'hey') }
    await chat.send('hey')
    expect(sent()).toEqual(['create_conversation', 'switch_session_model', 'send_chat'])
    expect(shell.argsOf('switch_session_model')).toEqual([{ sessionKey: 'agent:main:new', modelRef: PICKED }])
    expect(pendingModels.get('main')).toBeNull()
    shell.chat({ runId: 'r1', sessionKey: 'agent:main:new', state: 'final' })
    await chat.send('again')
    expect(shell.count('switch_session_model')).toBe(1)
  })

  it.each([
    ['no messages', 0, 1],
    ['messages', 3, 0],
  ])('an open conversation with %s is switched %d times', async (_, count, switches) => {
    shell.lists = [meta(CONV, { message_count: count })]
    await startChat()
    pendingModels.set('main', PICKED)
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    expect(shell.count('switch_session_model')).toBe(switches)
    expect(shell.count('send_chat')).toBe(1)
  })

  it('a failed switch sends nothing and returns the message to the composer', async () => {
    shell.lists = []
    await startChat()
    pendingModels.set('main', PICKED)
    shell.answers.switch_session_model = () => Promise.reject('backend unreachable: timed out waiting for the model switch command')
    const attachment = { path: '/tmp/a.txt', name: 'a.txt' }
    await chat.send('hey', [attachment])
    expect(shell.count('send_chat')).toBe(0)
    expect(chat.state.composer.text).toBe('hey')
    expect(chat.state.composer.attachments).toEqual([attachment])
    expect(chat.state.composerNotice).not.toBe('')
    expect(pendingModels.get('main')).toBe(PICKED)
  })
})

describe('scheduled outputs and the old archive list', () => {
  it('an import marks each conversation unread once per set of messages', async () => {
    await startChat()
    const imported = { ...NO_SYNC, imported: 2, conversationIds: [OTHER, OTHER], messageIds: ['b', 'a'] }
    shell.cronListener?.(imported)
    shell.cronListener?.({ ...imported, messageIds: ['a', 'b'] })
    expect(unreadStore.notifiedKeys).toEqual([`cron:${OTHER}:a,b`])
    expect(unreadStore.conversationIds).toEqual([OTHER])
  })

  it('archives the conversations of the old list it knows, then drops the key', async () => {
    const store = new Map<string, string>([['vel.tasks.archived', JSON.stringify([OTHER, 'agent:main:gone', 7])]])
    useStorageBackend({
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
      removeItem: (k: string) => void store.delete(k),
    } as unknown as Storage)
    try {
      await startChat()
      expect(shell.argsOf('archive_conversation')).toEqual([{ id: OTHER, archived: true }])
      expect(store.has('vel.tasks.archived')).toBe(false)
      expect(shell.count('list_conversations')).toBeGreaterThanOrEqual(2)
    } finally {
      useStorageBackend(undefined)
    }
  })
})

describe('output files and the dock', () => {
  const listed = (path: string) => ({ files: [{ path, name: path.split('/').pop(), kind: 'modified', missing: false }] })
  const filesCalls = () =>
    shell.calls.filter((c) => c.cmd === 'gateway_request' && c.args.method === 'sessions.files.list').map((c) => c.args.params)

  it('selecting reads the conversation files with its session key and agent; only the newest read of the open conversation shows', async () => {
    const first = deferred()
    let calls = 0
    shell.answers.gateway_request = (args: { method: string }) => {
      if (args.method !== 'sessions.files.list') return {}
      calls += 1
      return calls === 1 ? first.promise : listed('/w/report.md')
    }
    await startChat()
    expect(filesCalls()).toEqual([{ sessionKey: CONV, agentId: 'main' }])
    chat.select(OTHER)
    await settle()
    chat.select(CONV)
    await settle()
    expect(chat.state.outputs.byName.get('report.md')?.path).toBe('/w/report.md')
    // The first, overtaken read answers last: it changes nothing.
    first.resolve(listed('/w/stale.md'))
    await settle()
    expect(chat.state.outputs.byName.has('stale.md')).toBe(false)
    expect(chat.state.outputs.byName.has('report.md')).toBe(true)
  })

  it('a failed read keeps the map; the end of a run reads it again', async () => {
    let reply: unknown = listed('/w/a.txt')
    shell.answers.gateway_request = (args: { method: string }) =>
      args.method === 'sessions.files.list' ? (reply instanceof Error ? Promise.reject(reply) : reply) : {}
    await startChat()
    expect(chat.state.outputs.byName.has('a.txt')).toBe(true)
    reply = new Error('gateway down')
    chat.select(CONV)
    await settle()
    expect(chat.state.outputs.byName.has('a.txt')).toBe(true)

    reply = listed('/w/b.csv')
    shell.answers.send_chat = started('r9', 'write it')
    await chat.send('write it')
    await settle()
    shell.chat({ runId: 'r9', deltaText: 'see b.csv', state: 'final' })
    await settle()
    expect(chat.state.outputs.byName.has('b.csv')).toBe(true)
  })

  it('a chosen output file opens the dock on its preview; another conversation or closing clears the choice', async () => {
    await startChat()
    const file = { path: '/w/report.md', name: 'report.md' }
    chat.openOutput(file)
    expect(chat.state.dock).toEqual({ open: true, preview: file })
    chat.closePreview()
    expect(chat.state.dock).toEqual({ open: true, preview: null })
    chat.openOutput(file)
    chat.select(OTHER)
    expect(chat.state.dock).toEqual({ open: true, preview: null })
    chat.openOutput(file)
    chat.closeDock()
    expect(chat.state.dock).toEqual({ open: false, preview: null })
    openWorkspace()
    expect(chat.state.dock.open).toBe(true)
  })
})
