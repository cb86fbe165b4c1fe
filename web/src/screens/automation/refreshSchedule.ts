// When the Automation page reads again: the refresh of the output metadata runs one at a time
// (requests that arrive while it runs fold into one more run, which syncs when any of them asked
// for it), a round every so often, and the refreshes put off until a while after an action.
// Stopping ends the round, cancels what was put off and starts no further run.

export interface TimerPorts {
  setInterval(run: () => void, ms: number): unknown
  clearInterval(handle: unknown): void
  setTimeout(run: () => void, ms: number): unknown
  clearTimeout(handle: unknown): void
}

// The window's timers, looked up at each call (so a test's fake timers take their place).
export const windowTimers: TimerPorts = {
  setInterval: (run, ms) => setInterval(run, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
}

export class RefreshSchedule {
  private running: Promise<void> | null = null
  // Requests that came in during the running refresh, and whether one of them asked for a sync.
  private wanted = false
  private wantedSync = false
  private round: unknown = null
  private readonly delayed = new Set<unknown>()
  private stopped = false

  constructor(
    private readonly timers: TimerPorts,
    // One refresh; its failures are its own to record.
    private readonly refresh: (sync: boolean) => Promise<void>,
  ) {}

  // A refresh: at once when none runs, else one more after the running one. Settles once a run
  // that started after the request has ended.
  request(sync: boolean): Promise<void> {
    if (this.stopped) return Promise.resolve()
    if (this.running) {
      this.wanted = true
      this.wantedSync ||= sync
      return this.running
    }
    this.running = this.runUntilQuiet(sync)
    return this.running
  }

  get refreshing(): boolean {
    return this.running !== null
  }

  // Settles when no refresh runs, without asking for one.
  idle(): Promise<void> {
    return this.running ?? Promise.resolve()
  }

  private async runUntilQuiet(sync: boolean): Promise<void> {
    for (;;) {
      try {
        // Called inside an async function, so a refresh that throws at once still settles later
        // than `running` is set.
        await (async () => this.refresh(sync))()
      } catch (e) {
        console.debug('[automation] refresh failed', e)
      }
      if (!this.wanted || this.stopped) {
        this.wanted = this.wantedSync = false
        this.running = null
        return
      }
      sync = this.wantedSync
      this.wanted = this.wantedSync = false
    }
  }

  // Calls `run` every `ms` until stopped (in place of an earlier round).
  every(ms: number, run: () => void): void {
    if (this.stopped) return
    if (this.round !== null) this.timers.clearInterval(this.round)
    this.round = this.timers.setInterval(run, ms)
  }

  // Calls `run` once, `ms` from now, unless stopped before.
  later(ms: number, run: () => void): void {
    if (this.stopped) return
    const handle = this.timers.setTimeout(() => {
      this.delayed.delete(handle)
      if (!this.stopped) run()
    }, ms)
    this.delayed.add(handle)
  }

  // The calls put off and not made yet.
  get pending(): number {
    return this.delayed.size
  }

  stop(): void {
    this.stopped = true
    if (this.round !== null) this.timers.clearInterval(this.round)
    this.round = null
    for (const handle of this.delayed) this.timers.clearTimeout(handle)
    this.delayed.clear()
  }
}
