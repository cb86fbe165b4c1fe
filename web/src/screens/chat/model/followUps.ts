// Messages sent while a conversation's run goes wait in its queue (up to a limit) and start one
// by one as runs end; the user can edit or remove them. A message that cannot go comes back to
// the composer, or to its conversation's draft when another one is open. Each conversation
// keeps what the composer held while another one was open.
import { tDynamic as t } from '@/i18n'
import type { ComposerDraft } from '@/screens/chat/composer/ports'
import { conversationsStore } from '@/stores/conversations'
import type { ChatContext } from './context'

export const FOLLOW_UP_LIMIT = 20

export interface QueuedFollowUp extends ComposerDraft {
  id: string
}

export class FollowUps {
  private readonly drafts = new Map<string, ComposerDraft>()

  constructor(private readonly ctx: ChatContext) {}

  // Queues a message behind the conversation's run; a full queue gives it back with a notice.
  queue(conversationId: string, text: string, attachments: unknown[]): void {
    const queue = (this.ctx.state.queues[conversationId] ??= [])
    if (queue.length >= FOLLOW_UP_LIMIT) {
      this.giveBack(conversationId, text, attachments, t('chat.queueFull', { n: FOLLOW_UP_LIMIT }))
      return
    }
    queue.push({ id: `q-${this.ctx.ports.uuid8()}`, text, attachments })
  }

  // The conversation's next follow-up, taken off its queue.
  next(conversationId: string): QueuedFollowUp | undefined {
    return this.ctx.state.queues[conversationId]?.shift()
  }

  // A blank text removes the follow-up.
  edit(conversationId: string, queuedId: string, text: string): void {
    const queue = this.ctx.state.queues[conversationId]
    if (!queue) return
    const at = queue.findIndex((q) => q.id === queuedId)
    if (at < 0) return
    if (text.trim() === '') queue.splice(at, 1)
    else queue[at].text = text
  }

  remove(conversationId: string, queuedId: string): void {
    this.edit(conversationId, queuedId, '')
  }

  // A message that could not go returns to the composer (or to its conversation's draft), in
  // front of what is there. An empty message leaves the notice only.
  giveBack(conversationId: string | null, text: string, attachments: unknown[], notice = ''): void {
    if (conversationId === null || conversationId === conversationsStore.activeId) {
      const c = this.ctx.state.composer
      if (text !== '') c.text = c.text.trim() === '' ? text : `${text}\n${c.text}`
      c.attachments = [...attachments, ...c.attachments]
      this.ctx.state.composerNotice = notice
      return
    }
    if (text === '' && attachments.length === 0) return
    const held = this.drafts.get(conversationId)
    this.drafts.set(conversationId, {
      text: held && held.text.trim() !== '' ? `${text}\n${held.text}` : text,
      attachments: [...attachments, ...(held?.attachments ?? [])],
    })
  }

  // Another conversation opens: the composer's text stays with the open one.
  holdDraft(old: string | null): void {
    if (!old) return
    const c = this.ctx.state.composer
    if (c.text.trim() !== '' || c.attachments.length > 0) this.drafts.set(old, { text: c.text, attachments: [...c.attachments] })
    else this.drafts.delete(old)
  }

  // The composer shows the draft of the conversation opened (an empty one for a new chat).
  openDraft(conversationId: string | null): void {
    const draft = conversationId === null ? undefined : this.drafts.get(conversationId)
    if (conversationId !== null) this.drafts.delete(conversationId)
    const c = this.ctx.state.composer
    c.text = draft?.text ?? ''
    c.attachments = draft ? [...draft.attachments] : []
    this.ctx.state.composerNotice = ''
  }

  // The conversation's message went: its draft is gone.
  dropDraft(conversationId: string): void {
    this.drafts.delete(conversationId)
  }

  // A deleted conversation's draft and queue go with it.
  forget(conversationId: string): void {
    this.drafts.delete(conversationId)
    delete this.ctx.state.queues[conversationId]
  }
}
