// The open conversation's transcript, a page at a time: the newest page when it is selected,
// older pages in front as the user scrolls up. Each new transcript bumps a generation, so a
// page that answers for an earlier one is dropped.
import type { Message } from '@/bridge'
import { conversationsStore } from '@/stores/conversations'
import type { ChatContext } from './context'
import { streamingBubble } from './runs'
import { NEWEST, PAGE_SIZE, mergeTail, toBubbles } from './transcript'

export class Paging {
  private gen = 0
  private inFlight = 0
  private firstLoadInFlight = false
  // The oldest stored message shown: older pages come from below it.
  private lowestSeq: number | null = null

  constructor(private readonly ctx: ChatContext) {}

  // Bumped whenever the transcript starts over.
  get generation(): number {
    return this.gen
  }

  // Some page read of the open conversation has not answered yet.
  get busy(): boolean {
    return this.inFlight > 0
  }

  // Counts a read of pages until the returned function is called.
  beginRead(): () => void {
    this.inFlight++
    return () => void this.inFlight--
  }

  // No conversation's pages, or a conversation that has none yet.
  clear(): void {
    this.gen++
    this.ctx.transcript.splice(0)
    this.lowestSeq = null
    this.ctx.state.olderMayExist = false
  }

  // A conversation was selected: its newest page, with the reply of its run if one goes.
  first(id: string): void {
    const { ports, state, transcript } = this.ctx
    const generation = ++this.gen
    this.ctx.hooks.stick()
    transcript.splice(0)
    this.lowestSeq = null
    state.olderMayExist = false
    state.loadingOlder = false
    this.firstLoadInFlight = true
    this.inFlight++
    ports
      .invoke('messages_for_page', { conversationId: id, before: NEWEST, limit: PAGE_SIZE })
      .then((page) => {
        if (conversationsStore.activeId !== id || this.gen !== generation) return
        const bubbles = toBubbles(page)
        const rec = this.ctx.runs.get(id)
        if (rec) bubbles.push(streamingBubble(rec))
        transcript.splice(0, transcript.length, ...bubbles)
        this.lowestSeq = page.length > 0 ? page[0].seq : null
        state.olderMayExist = page.length === PAGE_SIZE
        this.ctx.hooks.stick()
        // The second frame comes after the first page was painted.
        ports.frame(() => ports.frame(() => ports.mark('vel:transcript-painted')))
      })
      .catch((e) => console.warn('[chat] first page failed', e))
      .finally(() => {
        this.inFlight--
        if (this.gen === generation) this.firstLoadInFlight = false
      })
  }

  // The transcript is near its top: put the next older page in front.
  older(): void {
    const { ports, state: s, transcript } = this.ctx
    const id = conversationsStore.activeId
    if (!id || !s.olderMayExist || s.loadingOlder || this.firstLoadInFlight || this.lowestSeq === null) return
    const generation = this.gen
    const before = this.lowestSeq
    s.loadingOlder = true
    this.inFlight++
    ports
      .invoke('messages_for_page', { conversationId: id, before, limit: PAGE_SIZE })
      .then((page) => {
        if (conversationsStore.activeId !== id || this.gen !== generation || this.lowestSeq !== before) return
        if (page.length === 0) {
          s.olderMayExist = false
          return
        }
        const settle = this.ctx.hooks.keepAnchor()
        transcript.splice(0, 0, ...toBubbles(page))
        this.lowestSeq = page[0].seq
        s.olderMayExist = page.length === PAGE_SIZE
        ports.frame(() => {
          settle()
          ports.mark('vel:older-painted')
        })
      })
      .catch((e) => console.warn('[chat] older page failed', e))
      .finally(() => {
        this.inFlight--
        if (this.gen === generation) s.loadingOlder = false
      })
  }

  // Merges a stored tail (oldest first) into the transcript; an empty transcript starts with it.
  mergeTail(tail: Message[]): void {
    const transcript = this.ctx.transcript
    const wasEmpty = transcript.length === 0
    const merged = mergeTail(transcript, tail, this.lowestSeq)
    transcript.splice(0, transcript.length, ...merged)
    if (wasEmpty) {
      this.lowestSeq = tail.length > 0 ? tail[0].seq : null
      this.ctx.state.olderMayExist = tail.length >= PAGE_SIZE
    }
  }
}
