// Stopping the open conversation's run: its text so far (or "Stopped.") stays at once; once the
// run id and the stored user message are both known, the run is cancelled so that the next turn
// does not see it, the text shown is stored, and the run ends. A failed clean-up shows a notice
// with Retry, and messages sent meanwhile come back to the composer.
import { failureText, tDynamic as t } from '@/i18n'
import { conversationsStore, patchConversation } from '@/stores/conversations'
import type { ChatContext } from './context'
import type { RunBubbles } from './runBubbles'
import type { RunRecord } from './runs'
import { bubbleIndex, toBubble } from './transcript'

export const STOP_COORDINATES_MISSING = 'stopped run coordinates were not available'

export class Stopping {
  constructor(
    private readonly ctx: ChatContext,
    private readonly bubbles: RunBubbles,
  ) {}

  stop(): void {
    const { state, transcript } = this.ctx
    const id = conversationsStore.activeId
    const rec = id ? this.ctx.runs.get(id) : undefined
    if (!rec || rec.stopping) return
    this.bubbles.cancelFlush()
    rec.stopDisplayText = rec.text.trim() !== '' ? rec.text : t('chat.stopped')
    rec.stopping = true
    if (rec.runId && rec.userMsgId) rec.resolveStopCoordinates()
    delete state.stopNotices[rec.conversationId]
    this.ctx.ignored.add(rec.runId)
    const at = bubbleIndex(transcript, rec.assistantMsgId)
    if (at >= 0) {
      const b = transcript[at]
      b.raw = rec.stopDisplayText
      b.streaming = false
      b.createdAtMs = this.ctx.ports.now()
    }
    this.ctx.publishRuns()
    this.cleanUp(rec).catch(() => {})
  }

  // Retry after a failed clean-up.
  retry(conversationId: string): void {
    const rec = this.ctx.runs.get(conversationId)
    if (rec?.stopping) this.cleanUp(rec).catch(() => {})
  }

  // An event of a run being stopped (the step bound its run id if the run had none): once both
  // ids are known the clean-up may go, and a chat event starts it.
  onEvent(rec: RunRecord, cleanUp: boolean): void {
    const ready = !!rec.runId && !!rec.userMsgId
    if (ready) rec.resolveStopCoordinates()
    this.ctx.ignored.add(rec.runId)
    if (cleanUp && ready) this.cleanUp(rec).catch(() => {})
  }

  // send_chat answered for a run stopped before it did.
  started(rec: RunRecord): void {
    this.ctx.ignored.add(rec.runId)
    this.cleanUp(rec).catch(() => {})
  }

  // A message sent while the conversation's run is being stopped waits for the clean-up: it
  // may go when the clean-up succeeded and no other run started meanwhile.
  async cleared(rec: RunRecord): Promise<boolean> {
    try {
      await this.cleanUp(rec)
    } catch {
      return false
    }
    return !this.ctx.runs.has(rec.conversationId)
  }

  // One clean-up at a time per run; each step is done once, so a retry goes on where it failed.
  cleanUp(rec: RunRecord): Promise<void> {
    if (rec.stopCleanupPromise) return rec.stopCleanupPromise
    const { ports, runs, state, transcript } = this.ctx
    const id = rec.conversationId
    const work = (async () => {
      await rec.stopCoordinatesReady
      if (runs.get(id) !== rec) return
      if (!rec.runId) throw new Error(STOP_COORDINATES_MISSING)
      if (!rec.contextIsolated) {
        await ports.invoke('cancel_chat', { runId: rec.runId })
        rec.contextIsolated = true
      }
      if (!rec.stopPartialPersisted) {
        const stored = await ports.invoke('append_message', {
          conversationId: id,
          role: 'assistant',
          content: rec.stopDisplayText,
        })
        rec.stopPartialPersisted = true
        const bubble = toBubble(stored)
        const at = bubbleIndex(transcript, rec.assistantMsgId)
        if (bubble && at >= 0 && conversationsStore.activeId === id) {
          transcript.splice(at, 1, { ...bubble, thinking: bubble.thinking || transcript[at].thinking })
        }
        patchConversation(id, (e) => ({ messageCount: e.messageCount + 1 }))
      }
      delete state.stopNotices[id]
      this.ctx.endRun(rec)
    })()
    rec.stopCleanupPromise = work
    work.catch((e) => {
      console.warn('[chat] stop clean-up failed', e)
      rec.stopCleanupPromise = null
      if (runs.get(id) === rec) {
        state.stopNotices[id] = `${t('chat.stopIsolationFailed')}\n${failureText(e)}`
      }
    })
    return work
  }

  // A deleted conversation's notice goes with it.
  forget(id: string): void {
    delete this.ctx.state.stopNotices[id]
  }
}
