// Asks the desktop for the user's attention when something finished while the window was not
// focused: at once and then every 3 s, until the window is focused or 10 minutes have passed.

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
