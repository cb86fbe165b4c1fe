// Where each bubble of the transcript sits while only those near the view are drawn: every
// bubble's height (measured once it was drawn, estimated before), the tops that follow from
// them, which bubbles a view needs, and the reading position kept as a bubble and an offset
// into it, so that pages put in front and bubbles that change size above the view move nothing
// the reader sees. Positions are in the transcript's content, 0 at the first bubble's top.

// The height of a bubble before any was measured.
export const FIRST_ESTIMATE_PX = 120

// The reading position: the top of the view lies `offset` px below the top of bubble `id`
// (negative: above it).
export interface Anchor {
  id: string
  offset: number
}

// Bubbles `start` (included) to `end` (excluded).
export interface Range {
  start: number
  end: number
}

export class TranscriptLayout {
  private ids: string[] = []
  private readonly index = new Map<string, number>()
  private readonly measured = new Map<string, number>()
  private measuredSum = 0
  // tops[i]: the top of bubble i; tops[n]: the height of them all. Rebuilt when stale.
  private tops: number[] = [0]
  private stale = false

  // The bubbles in order. Heights of bubbles no longer among them are forgotten.
  setIds(ids: readonly string[]): void {
    this.ids = [...ids]
    this.index.clear()
    this.ids.forEach((id, i) => this.index.set(id, i))
    for (const [id, h] of this.measured) {
      if (this.index.has(id)) continue
      this.measured.delete(id)
      this.measuredSum -= h
    }
    this.stale = true
  }

  get count(): number {
    return this.ids.length
  }

  idAt(i: number): string | undefined {
    return this.ids[i]
  }

  indexOf(id: string): number {
    return this.index.get(id) ?? -1
  }

  // A drawn bubble's height; returns whether it changed what was known.
  measure(id: string, height: number): boolean {
    if (!this.index.has(id) || !(height >= 0)) return false
    const before = this.measured.get(id)
    if (before === height) return false
    this.measuredSum += height - (before ?? 0)
    this.measured.set(id, height)
    this.stale = true
    return true
  }

  isMeasured(id: string): boolean {
    return this.measured.has(id)
  }

  // What a bubble not drawn yet is taken to be: the mean of those measured.
  get estimate(): number {
    return this.measured.size > 0 ? this.measuredSum / this.measured.size : FIRST_ESTIMATE_PX
  }

  heightOf(id: string): number {
    return this.measured.get(id) ?? this.estimate
  }

  private ensure(): number[] {
    if (!this.stale) return this.tops
    const estimate = this.estimate
    const tops = new Array<number>(this.ids.length + 1)
    let y = 0
    for (let i = 0; i < this.ids.length; i++) {
      tops[i] = y
      y += this.measured.get(this.ids[i]) ?? estimate
    }
    tops[this.ids.length] = y
    this.tops = tops
    this.stale = false
    return tops
  }

  get total(): number {
    const tops = this.ensure()
    return tops[tops.length - 1]
  }

  // The top of bubble i (i = count: the end of the last).
  topAt(i: number): number {
    const tops = this.ensure()
    return tops[Math.max(0, Math.min(i, tops.length - 1))]
  }

  topOf(id: string): number | null {
    const i = this.index.get(id)
    return i === undefined ? null : this.topAt(i)
  }

  // The bubble that holds position y: the last whose top is at or above it (0 above the first,
  // the last below the end); -1 without bubbles.
  indexAt(y: number): number {
    const tops = this.ensure()
    const n = this.ids.length
    if (n === 0) return -1
    let lo = 0
    let hi = n - 1
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1
      if (tops[mid] <= y) lo = mid
      else hi = mid - 1
    }
    return lo
  }

  // The bubbles a view of `height` px from `top` needs, with `margin` px more on each side.
  range(top: number, height: number, margin: number): Range {
    if (this.ids.length === 0) return { start: 0, end: 0 }
    const start = this.indexAt(Math.max(0, top - margin))
    const last = this.indexAt(top + height + margin)
    return { start, end: last + 1 }
  }

  // The reading position of a view whose top is at `top`: the bubble at that height.
  anchorAt(top: number): Anchor | null {
    const i = this.indexAt(top)
    if (i < 0) return null
    return { id: this.ids[i], offset: top - this.topAt(i) }
  }

  // The view's top that keeps `anchor` where the reader saw it; null once its bubble is gone.
  topFor(anchor: Anchor): number | null {
    const top = this.topOf(anchor.id)
    return top === null ? null : top + anchor.offset
  }

  // The view's top that shows the end of the transcript in a view of `height` px.
  bottomFor(height: number): number {
    return Math.max(0, this.total - height)
  }
}

// Whether the drawn bubbles `drawn` still serve a view of `height` px from `top`: they reach
// `margin / 2` px beyond it on each side (or the transcript's ends).
export function covers(layout: TranscriptLayout, drawn: Range, top: number, height: number, margin: number): boolean {
  if (layout.count === 0) return drawn.start === 0 && drawn.end === 0
  if (drawn.end <= drawn.start) return false
  const above = Math.max(0, top - margin / 2)
  const below = Math.min(layout.total, top + height + margin / 2)
  const from = layout.topAt(drawn.start)
  const to = layout.topAt(drawn.end)
  return from <= above && (to >= below || drawn.end >= layout.count)
}
