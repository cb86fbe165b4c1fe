// The scheduled-output poller: every pass imports the scheduled jobs' outputs, drops removed
// ones from the transcript, reads the conversation list (only while no change of it is in
// flight, so the read cannot undo one) and merges the stored tail of the open conversation
// when it changed. Passes never overlap. The list is read again only when the store's write
// mark moved since the last read (or the import touched a conversation): an idle program with
// thousands of conversations does not read them all every few seconds.
import type { ConversationMeta, Message } from '@/bridge'
import { conversationsStore, listChanges, setConversations } from '@/stores/conversations'
import { listPorts, readAllConversations } from '@/stores/conversationPages'
import type { ChatContext } from './context'
import type { Paging } from './paging'
import { NEWEST, PAGE_SIZE, pageTouchesShown } from './transcript'

export const POLL_INTERVAL_MS = 10_000

export class OutputPoller {
  private passRunning = false
  // Conversations whose stored messages changed since the transcript showed them.
  private readonly changed = new Set<string>()
  // The store's write mark when the list was last read whole.
  private listedAt: string | null = null

  constructor(
    private readonly ctx: ChatContext,
    private readonly paging: Paging,
  ) {}

  async pass(): Promise<void> {
    if (this.passRunning || this.ctx.disposed) return
    this.passRunning = true
    const transcript = this.ctx.transcript
    try {
      const sync = await this.ctx.ports.syncCronOutputs()
      if (sync.operationalError) console.debug('[chat] scheduled output sync:', sync.operationalError)
      const removed = new Set(sync.removedMessageIds ?? [])
      if (removed.size > 0) {
        const kept = transcript.filter((b) => !removed.has(b.id))
        if (kept.length !== transcript.length) transcript.splice(0, transcript.length, ...kept)
      }
      const touched = (sync.conversationIds ?? []).length > 0 || removed.size > 0
      const metas = await this.readListQuietly(touched)
      if (metas === null) {
        await this.mergeActiveTail()
        return
      }
      const known = new Map(conversationsStore.items.map((c) => [c.id, c.messageCount]))
      const listed = new Set(metas.map((m) => m.id))
      for (const m of metas) if (m.message_count !== known.get(m.id)) this.changed.add(m.id)
      for (const id of sync.conversationIds ?? []) if (listed.has(id)) this.changed.add(id)
      for (const id of [...this.changed]) if (!listed.has(id)) this.changed.delete(id)
      setConversations(metas)
      await this.mergeActiveTail()
    } catch (e) {
      console.warn('[chat] output sync pass failed', e)
    } finally {
      this.passRunning = false
    }
  }

  // A deleted conversation has nothing left to merge.
  forget(id: string): void {
    this.changed.delete(id)
  }

  // The whole list, or null when nothing was written since it was last read and `touched` is
  // false.
  private async readListQuietly(touched: boolean): Promise<ConversationMeta[] | null> {
    for (;;) {
      await listChanges.idle()
      const mark = listChanges.mark()
      const { changes } = await listPorts(this.ctx.ports.invoke).read(null, 0)
      if (!touched && changes === this.listedAt && listChanges.cleanSince(mark)) return null
      const metas = await readAllConversations(this.ctx.ports.invoke)
      if (listChanges.cleanSince(mark)) {
        this.listedAt = changes
        return metas
      }
    }
  }

  // Reads the open conversation's newest pages back to what is shown and merges them, unless
  // its run goes or another page read is in flight.
  private async mergeActiveTail(): Promise<void> {
    const { ports, runs, transcript } = this.ctx
    const id = conversationsStore.activeId
    if (!id || !this.changed.has(id) || runs.has(id) || this.paging.busy) return
    const generation = this.paging.generation
    const pages: Message[][] = []
    let before = NEWEST
    const done = this.paging.beginRead()
    try {
      for (;;) {
        const page = await ports.invoke('messages_for_page', { conversationId: id, before, limit: PAGE_SIZE })
        if (this.paging.generation !== generation || conversationsStore.activeId !== id) return
        pages.unshift(page)
        if (transcript.length === 0 || page.length < PAGE_SIZE || pageTouchesShown(page, transcript)) break
        before = page[0].seq
      }
    } finally {
      done()
    }
    if (this.paging.busy || runs.has(id)) return
    this.paging.mergeTail(pages.flat())
    this.changed.delete(id)
    this.ctx.hooks.follow()
  }
}
