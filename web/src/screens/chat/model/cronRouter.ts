// Scheduled jobs set up by chatting: before a message goes to the gateway, the router decides
// whether it belongs to a job dialogue of its conversation. If so it asks the job service to
// propose, confirm or cancel, stores the message and the reply in the conversation and shows
// them; no gateway run takes place. Each conversation's phase lives here, in memory only.
import type { Message } from '@/bridge'
import type { Invoke } from '@/bridge/typed'
import { failureMessage } from '@/logic/gwerr'
import { failureText } from '@/i18n'
import { agentOfId } from '@/stores/conversations'
import {
  confirmedReply,
  cronWord,
  decideStep,
  failureReply,
  hasChangeWords,
  hasCronIntent,
  NOTHING_TO_CONFIRM,
  phaseAfterFailure,
  phaseAfterProposal,
  proposalReply,
  type CronPhase,
} from './cronDialogue'

export interface CronRouterPorts {
  invoke: Invoke
  // The agent a conversation whose id names none belongs to.
  defaultAgent(): string
  // The IANA time zone the user's times are read in.
  timeZone(): string
  // A stored exchange (the user's message, then the reply when it was stored too): shown when
  // its conversation is on screen, counted in the list, and the title rule run with `text`.
  show(conversationId: string, stored: Message[], text: string): void
  // A message that was not taken comes back to the composer; with an empty text only the notice.
  giveBack(conversationId: string, text: string, attachments: unknown[], notice?: string): void
}

// The view's time zone, else the one the job service assumes.
export function viewTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'Asia/Shanghai'
  } catch {
    return 'Asia/Shanghai'
  }
}

interface Outcome {
  reply: string
  phase: CronPhase
}

export class CronRouter {
  private readonly phases = new Map<string, CronPhase>()
  // Bumped when a conversation is deleted: an answer for its old life is dropped.
  private readonly lives = new Map<string, number>()

  // `busy`: the conversations with a request being answered (the view disables their composer).
  constructor(
    private readonly ports: CronRouterPorts,
    private readonly busy: Record<string, boolean>,
  ) {}

  phase(conversationId: string): CronPhase {
    return this.phases.get(conversationId) ?? 'idle'
  }

  // Whether the message was taken (stored and shown, or given back); false: it goes to the
  // gateway as an ordinary chat message.
  async route(conversationId: string, text: string, attachments: readonly unknown[]): Promise<boolean> {
    if (attachments.length > 0) return false
    const phase = this.phase(conversationId)
    const intent = hasCronIntent(text)
    if (phase === 'idle' && !intent && !hasChangeWords(text)) return false
    if (this.busy[conversationId]) {
      this.ports.giveBack(conversationId, text, [...attachments])
      return true
    }
    this.busy[conversationId] = true
    const life = this.lives.get(conversationId) ?? 0
    const current = () => (this.lives.get(conversationId) ?? 0) === life
    try {
      const outcome = await this.ask(conversationId, phase, text, intent)
      if (!current()) return true
      if (outcome === null) {
        this.phases.delete(conversationId)
        return false
      }
      this.setPhase(conversationId, outcome.phase)
      await this.store(conversationId, text, outcome.reply, current)
      return true
    } finally {
      if (current()) delete this.busy[conversationId]
    }
  }

  // The conversation was deleted: its phase and request go with it.
  forget(conversationId: string): void {
    this.phases.delete(conversationId)
    delete this.busy[conversationId]
    this.lives.set(conversationId, (this.lives.get(conversationId) ?? 0) + 1)
  }

  private setPhase(conversationId: string, phase: CronPhase): void {
    if (phase === 'idle') this.phases.delete(conversationId)
    else this.phases.set(conversationId, phase)
  }

  // The reply and the next phase; null: not about jobs, the message goes on to the gateway.
  private async ask(conversationId: string, phase: CronPhase, text: string, intent: boolean): Promise<Outcome | null> {
    const word = cronWord(text)
    const forced = phase === 'idle' && !intent && (await this.ownsJob(conversationId))
    const step = decideStep(phase, word, intent, forced)
    const invoke = this.ports.invoke
    try {
      switch (step) {
        case 'pass':
          return null
        case 'nothing-to-confirm':
          return { reply: NOTHING_TO_CONFIRM, phase }
        case 'cancel': {
          const reply = await invoke('cancel_conversational_cron', { sourceConversationId: conversationId })
          return { reply: reply.kind === 'not_cron' ? NOTHING_TO_CONFIRM : proposalReply(reply), phase: 'idle' }
        }
        case 'confirm': {
          const done = await invoke('confirm_conversational_cron', {
            input: { sourceConversationId: conversationId, message: text.trim() },
          })
          return { reply: confirmedReply(done), phase: 'idle' }
        }
        case 'propose': {
          const reply = await invoke('propose_conversational_cron', {
            input: {
              sourceConversationId: conversationId,
              sourceAgentId: agentOfId(conversationId, this.ports.defaultAgent()),
              message: text,
              timezone: this.ports.timeZone(),
            },
          })
          const next = phaseAfterProposal(reply)
          if (next === null || reply.kind === 'not_cron') return null
          return { reply: proposalReply(reply), phase: next }
        }
      }
    } catch (e) {
      const failure = failureMessage(e)
      console.warn('[chat] scheduled-job request failed', failure)
      return { reply: failureReply(failure), phase: phaseAfterFailure(phase, word, failure) }
    }
  }

  // Whether the conversation owns a job set up from it; a failed read counts as owning one.
  private async ownsJob(conversationId: string): Promise<boolean> {
    try {
      const records = await this.ports.invoke('list_managed_cron_outputs')
      return records.some((r) => r.conversationId === conversationId)
    } catch (e) {
      console.warn('[chat] reading the scheduled jobs of conversations failed', e)
      return true
    }
  }

  // The user's message, then the reply. A message that could not be stored comes back to the
  // composer with the failure; a reply that could not be stored leaves the notice only.
  private async store(conversationId: string, text: string, reply: string, current: () => boolean): Promise<void> {
    const invoke = this.ports.invoke
    let user: Message
    try {
      user = await invoke('append_message', { conversationId, role: 'user', content: text })
    } catch (e) {
      if (current()) this.ports.giveBack(conversationId, text, [], failureText(e))
      return
    }
    let answer: Message
    try {
      answer = await invoke('append_message', { conversationId, role: 'assistant', content: reply })
    } catch (e) {
      if (!current()) return
      this.ports.show(conversationId, [user], text)
      this.ports.giveBack(conversationId, '', [], failureText(e))
      return
    }
    if (current()) this.ports.show(conversationId, [user, answer], text)
  }
}
