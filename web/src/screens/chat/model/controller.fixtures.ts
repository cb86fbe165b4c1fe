// The chat controller's tests drive it through a scripted shell: commands answer when a test
// says so (deferred), events arrive when a test emits them. Each test file mocks the bridge
// with `scriptedBridge`, so that the shared stores reach the same shell:
//   vi.mock('@/bridge', () => import('./controller.fixtures').then((f) => f.scriptedBridge()))
// and calls `useScriptedShell()` for a new shell and fresh stores in each test.
import { afterEach, beforeEach, vi } from 'vitest'
import type { ChatEvent, ConversationMeta, Message, SyncCronOutputsResult } from '@/bridge'
import { gatewayCallOf, type GatewayCall } from '@/bridge/gateway.fixtures'
import { seedAgentsForTest } from '@/stores/agents'
import { seedConversationsForTest } from '@/stores/conversations'
import { seedGatewayForTest } from '@/stores/gateway'
import { pageOf } from '@/testing/conversationPages'
import { openTab } from '@/stores/nav'
import { seedUnreadForTest } from '@/stores/unread'
import type { ChatPorts } from './context'
import { ChatController } from './controller'

import { deferred, type Deferred } from '@/testing/deferred'

export { deferred, type Deferred }

export const CONV = 'agent:main:c1'
export const OTHER = 'agent:main:c2'

export function meta(id: string, extra: Partial<ConversationMeta> = {}): ConversationMeta {
  return { id, title: 'New chat', updated_at_ms: 1000, created_at_ms: 1000, pinned: false, message_count: 0, archived: false, ...extra }
}

let nextSeq = 1
export function message(conversationId: string, role: 'user' | 'assistant', content: string, extra: Partial<Message> = {}): Message {
  const seq = nextSeq++
  return { id: `m${seq}`, conversation_id: conversationId, role, content, tool_calls: [], attachments: [], created_at_ms: 5000 + seq, seq, ...extra }
}

export const NO_SYNC: SyncCronOutputsResult = { compatible: true, imported: 0, skipped: 0, conversationIds: [], messageIds: [], removedMessageIds: [] }

// A shell whose commands answer from `answers` (a function of the arguments, or a value), and
// whose gateway answers from `gateway` by method (a function of the params, or a value);
// `hold(cmd)` makes the next call of a command wait for the test.
export class Shell {
  calls: { cmd: string; args: Record<string, unknown> }[] = []
  answers: Record<string, unknown> = {}
  gateway: Record<string, unknown> = { 'agents.list': { agents: [{ id: 'main' }], defaultId: 'main' } }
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
  // The params of each call of a gateway method, in order.
  paramsOf(method: string): unknown[] {
    return this.calls.flatMap((c) => {
      const call = gatewayCallOf(c.cmd, c.args)
      return call && call.method === method ? [call.params] : []
    })
  }

  private answerGateway({ method, params }: GatewayCall): unknown {
    const a = this.gateway[method] ?? {}
    return typeof a === 'function' ? a(params) : a
  }

  invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ cmd, args })
    const waiting = this.held.get(cmd)
    if (waiting && waiting.length > 0) return waiting.shift()!.promise
    if (cmd in this.answers) {
      const a = this.answers[cmd]
      return typeof a === 'function' ? a(args) : a
    }
    const call = gatewayCallOf(cmd, args)
    if (call) return this.answerGateway(call)
    switch (cmd) {
      case 'list_conversations':
        return this.lists
      case 'list_conversations_page':
        return pageOf(this.lists, args as { limit: number })
      case 'core_version':
        return '1.2.3'
      case 'platform_tag':
        return 'linux'
      case 'gateway_status':
        return { kind: 'connected' }
      case 'gateway_runtime_status':
        return { installed: true }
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


export let shell: Shell
export let chat: ChatController

// The bridge module as the stores see it. A function declaration, so that the mock's factory
// can call it while this module is still being loaded (the stores it imports load the bridge).
export function scriptedBridge() {
  return { invoke: (cmd: string, args?: Record<string, unknown>) => shell.invoke(cmd, args) }
}

export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve()
  await vi.advanceTimersByTimeAsync(0)
}

export async function startChat(): Promise<void> {
  chat = new ChatController(shell.ports())
  await chat.start()
  await settle()
}

export const texts = () => chat.transcript.map((b) => `${b.role}:${b.raw}`)

// send_chat's answer for the message the page sent.
export function started(runId: string, text: string) {
  return { run_id: runId, user_message: message(CONV, 'user', text) }
}

// A new shell, fake timers and fresh shared stores for each test; the chat ends after it.
export function useScriptedShell(): void {
  beforeEach(() => {
    vi.useFakeTimers()
    vi.setSystemTime(1_000_000)
    nextSeq = 1
    shell = new Shell()
    seedAgentsForTest({ list: [], defaultId: 'main' })
    seedConversationsForTest({ items: [], activeId: null, selectedAgentId: null })
    seedGatewayForTest({ connected: false, runtimeInstalled: false })
    openTab('chat')
    seedUnreadForTest({ conversationIds: [] })
    seedUnreadForTest({ notifiedKeys: [] })
  })
  afterEach(() => {
    chat?.dispose()
    vi.useRealTimers()
  })
}
