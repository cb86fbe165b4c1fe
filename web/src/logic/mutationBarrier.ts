// Counts changes in flight, so that a read of what they change is trusted only when none ran
// during it (the conversation list is read back only when no change of it is in flight).
export class MutationBarrier {
  private inFlight = 0
  private started = 0
  private waiters: (() => void)[] = []

  begin(): () => void {
    this.inFlight++
    this.started++
    let ended = false
    return () => {
      if (ended) return
      ended = true
      this.inFlight--
      if (this.inFlight === 0) {
        const waiting = this.waiters
        this.waiters = []
        for (const w of waiting) w()
      }
    }
  }

  async run<T>(work: () => Promise<T>): Promise<T> {
    const end = this.begin()
    try {
      return await work()
    } finally {
      end()
    }
  }

  idle(): Promise<void> {
    return this.inFlight === 0 ? Promise.resolve() : new Promise((resolve) => this.waiters.push(resolve))
  }

  // A read that started at `mark()` is clean when nothing ran meanwhile and nothing runs now.
  mark(): number {
    return this.started
  }
  cleanSince(mark: number): boolean {
    return this.inFlight === 0 && this.started === mark
  }
}
