// A run's two bubbles in the open conversation: the user's message (pending until stored) and
// the reply, whose text is written at most once per animation frame, then finished, failed or
// repaired when the agent's write changed nothing.
import { failureText, tDynamic as t } from '@/i18n'
import { sessionKeyOf } from '@/logic/sessionKey'
import { conversationsStore, findConversation } from '@/stores/conversations'
import type { ChatContext } from './context'
import { NO_RESPONSE, noOpWriteFile } from './rules'
import { streamingBubble, type RunEnd, type RunRecord } from './runs'
import { bubbleIndex, type Bubble } from './transcript'

export const WARNING = '\u26a0\ufe0f'

export class RunBubbles {
  private flushRequested = false

  constructor(private readonly ctx: ChatContext) {}

  private shown(rec: RunRecord): boolean {
    return conversationsStore.activeId === rec.conversationId
  }

  private at(id: string): number {
    return bubbleIndex(this.ctx.transcript, id)
  }

  // A run starts: its message and the empty reply go at the end.
  begin(rec: RunRecord, text: string, attachments: unknown[]): void {
    if (!this.shown(rec)) return
    this.ctx.hooks.stick()
    this.ctx.transcript.push(
      { id: rec.userBubbleId, role: 'user', raw: text, attachments, thinking: '', createdAtMs: rec.startedAt, seq: null },
      streamingBubble(rec),
    )
  }

  // send_chat stored the user's message: it replaces the pending one.
  userStored(rec: RunRecord, user: Bubble): void {
    if (!this.shown(rec)) return
    const transcript = this.ctx.transcript
    const at = this.at(rec.userBubbleId)
    if (at >= 0) transcript.splice(at, 1, user)
    const streaming = transcript[this.at(rec.assistantMsgId)]
    if (streaming) streaming.idempotencyKey = user.idempotencyKey
  }

  // No run started for the message and it was not stored: both bubbles go.
  drop(rec: RunRecord): void {
    if (!this.shown(rec)) return
    for (const id of [rec.userBubbleId, rec.assistantMsgId]) {
      const at = this.at(id)
      if (at >= 0) this.ctx.transcript.splice(at, 1)
    }
  }

  // send_chat failed: the reply shows why.
  failed(rec: RunRecord, error: unknown): void {
    if (!this.shown(rec)) return
    const at = this.at(rec.assistantMsgId)
    if (at >= 0) this.ctx.transcript.splice(at, 1, { ...streamingBubble(rec), raw: `${WARNING} ${failureText(error)}`, streaming: false })
  }

  // The run's text changed: it is drawn on the next frame.
  textChanged(rec: RunRecord): void {
    if (!this.shown(rec) || this.flushRequested) return
    this.flushRequested = true
    this.ctx.ports.frame(() => this.flush())
  }

  // A frame asked for earlier draws nothing new.
  cancelFlush(): void {
    this.flushRequested = false
  }

  // Writes the text so far into the open conversation's streaming bubble.
  private flush(): void {
    this.flushRequested = false
    const id = conversationsStore.activeId
    const rec = id ? this.ctx.runs.get(id) : undefined
    if (!rec || rec.stopping) return
    const b = this.ctx.transcript[this.at(rec.assistantMsgId)]
    if (b && b.raw !== rec.text) {
      b.raw = rec.text
      this.ctx.hooks.follow()
    }
  }

  thinkingChanged(rec: RunRecord): void {
    if (!this.shown(rec)) return
    const b = this.ctx.transcript[this.at(rec.assistantMsgId)]
    if (b) b.thinking = rec.thinking
  }

  // The run ended: the reply keeps its text (a final one its time, until the stored message
  // replaces it); an empty error or abort says so.
  end(rec: RunRecord, state: RunEnd): void {
    if (!this.shown(rec)) return
    this.flushRequested = false
    const at = this.at(rec.assistantMsgId)
    if (at < 0) return
    const b = this.ctx.transcript[at]
    b.raw = rec.text
    b.streaming = false
    if (state === 'final') {
      b.createdAtMs = this.ctx.ports.now()
      b.provisionalFinalized = true
    } else if (rec.text.trim() === '') {
      b.raw = `${WARNING} ${t(state === 'aborted' ? 'chat.stopped' : 'chat.assistantFailed')}`
    }
    this.ctx.hooks.follow()
    void this.repairNoOpWrite(b, rec.conversationId)
  }

  // "Agent couldn't generate a response" after a write that found its file already as asked:
  // the reply says the file is done.
  private async repairNoOpWrite(bubble: Bubble, conversationId: string): Promise<void> {
    if (!NO_RESPONSE.test(bubble.raw)) return
    try {
      const sessionKey = sessionKeyOf(conversationId, findConversation(conversationId)?.agentId)
      const history = await this.ctx.gateway.chatHistory(sessionKey, 12)
      // Replies are not checked at run time: a field of the wrong type reads as none.
      const messages: unknown = history?.messages
      const file = Array.isArray(messages) ? noOpWriteFile(messages) : null
      if (file !== null) bubble.raw = t('chat.noOpWriteDone', { file })
    } catch (e) {
      console.debug('[chat] no-op write check failed', e)
    }
  }
}
