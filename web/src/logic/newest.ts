// Only the newest request's answer counts. Each request takes a ticket, a function that tells
// whether the request is still the newest when its answer arrives; a later `take()` or an
// `invalidate()` makes every earlier ticket stale.
export type Ticket = () => boolean

export class Newest {
  private last = 0

  take(): Ticket {
    const mine = ++this.last
    return () => mine === this.last
  }

  // A check that turns false once a request starts after it, without starting one.
  observe(): Ticket {
    const seen = this.last
    return () => seen === this.last
  }

  // Every ticket in hand goes stale; the next `take()` is the newest.
  invalidate(): void {
    this.last++
  }
}
