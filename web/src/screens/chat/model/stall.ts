// The open conversation's running clock and the stalled-run card: shown when no event of the
// run came for 45 s; Keep waiting hides it for another 45 s.
import { conversationsStore } from '@/stores/conversations'
import type { ChatContext } from './context'
import type { RunRecord } from './runs'

export const STALL_MS = 45_000

export class StallCard {
  private clock: ReturnType<typeof setInterval> | null = null

  constructor(private readonly ctx: ChatContext) {}

  // The open conversation's run goes: the clock ticks every second.
  start(): void {
    if (this.clock !== null) {
      this.tick()
      return
    }
    this.tick()
    this.clock = setInterval(() => this.tick(), 1_000)
  }

  // No run goes in the open conversation (or it is being stopped).
  stop(): void {
    if (this.clock !== null) clearInterval(this.clock)
    this.clock = null
    this.ctx.state.stalled = false
    this.ctx.state.elapsedS = 0
  }

  keepWaiting(): void {
    const rec = this.activeRun()
    if (!rec) return
    rec.lastEventAt = this.ctx.ports.now()
    this.tick()
  }

  private activeRun(): RunRecord | undefined {
    const id = conversationsStore.activeId
    return id ? this.ctx.runs.get(id) : undefined
  }

  private tick(): void {
    const rec = this.activeRun()
    if (!rec || rec.stopping) {
      this.stop()
      return
    }
    const now = this.ctx.ports.now()
    this.ctx.state.elapsedS = Math.max(0, Math.floor((now - rec.startedAt) / 1000))
    this.ctx.state.stalled = now - rec.lastEventAt > STALL_MS
  }
}
