// Finished work while the user looks elsewhere: a run's final reply or imported scheduled
// outputs mark their conversation unread (unless it is open) and ask the desktop for the user's
// attention when the window is not focused: at once and then every 3 s, until the window is
// focused or 10 minutes have passed.
import type { SyncCronOutputsResult } from '@/bridge'
import { conversationsStore } from '@/stores/conversations'
import { markUnread, notifyOnce } from '@/stores/unread'

export interface AttentionPorts {
  isFocused(): Promise<boolean>
  // true: ask for attention (informational); false: withdraw the request.
  setAttention(on: boolean): Promise<void>
  now(): number
}

export const ATTENTION_REPEAT_MS = 3_000
export const ATTENTION_LIMIT_MS = 10 * 60 * 1000

export class AttentionController {
  private timer: ReturnType<typeof setInterval> | null = null
  private firstAt = 0
  private stopped = false

  constructor(private readonly ports: AttentionPorts) {}

  async request(): Promise<void> {
    if (this.stopped) return
    if (await this.focused()) {
      this.clear()
      return
    }
    if (this.timer !== null) return // one repetition at a time
    this.firstAt = this.ports.now()
    this.ask()
    this.timer = setInterval(() => void this.repeat(), ATTENTION_REPEAT_MS)
  }

  // The window's focus changed.
  onFocus(focused: boolean): void {
    if (focused) this.clear()
  }

  get repeating(): boolean {
    return this.timer !== null
  }

  stop(): void {
    this.clear()
    this.stopped = true
  }

  private async repeat(): Promise<void> {
    if (this.timer === null) return
    if (this.ports.now() - this.firstAt >= ATTENTION_LIMIT_MS || (await this.focused())) {
      this.clear()
      return
    }
    if (this.timer !== null) this.ask()
  }

  private clear(): void {
    if (this.timer === null) return
    clearInterval(this.timer)
    this.timer = null
    this.ports.setAttention(false).catch((e) => console.debug('[chat] attention withdraw failed', e))
  }

  private ask(): void {
    this.ports.setAttention(true).catch((e) => console.debug('[chat] attention request failed', e))
  }

  private async focused(): Promise<boolean> {
    try {
      return await this.ports.isFocused()
    } catch {
      return false
    }
  }
}

// The chat's notices of finished work, each given once per key.
export class CompletionNotices {
  private readonly attention: AttentionController

  constructor(ports: AttentionPorts) {
    this.attention = new AttentionController(ports)
  }

  notify(key: string, conversationId: string): void {
    if (!notifyOnce(key)) return
    if (conversationId !== conversationsStore.activeId) markUnread(conversationId)
    void this.attention.request()
  }

  // Scheduled outputs were imported: one notice per conversation and set of messages.
  cronImported(r: SyncCronOutputsResult): void {
    const messageKey = [...new Set(r.messageIds)].sort().join(',')
    for (const id of new Set(r.conversationIds)) this.notify(`cron:${id}:${messageKey}`, id)
  }

  onFocus(focused: boolean): void {
    this.attention.onFocus(focused)
  }

  stop(): void {
    this.attention.stop()
  }
}
