// The transcript drawn near the view only. The bubbles in and around the view are in the DOM,
// between two spacers that stand for the others at their known heights (TranscriptLayout); each
// drawn row is measured by a ResizeObserver, and the reading position is kept as a bubble and an
// offset into it, so pages put in front, bubbles that change size and jumps land exactly. At the
// bottom the view follows the transcript's end without reading the DOM's heights.
import { computed, nextTick, onBeforeUnmount, shallowRef, watch, type Directive, type Ref } from 'vue'
import type { TranscriptHooks } from './model/context'
import { isStuck } from './model/scroll'
import type { Bubble } from './model/transcript'
import { TranscriptLayout, covers, type Anchor, type Range } from './model/windowing'

// Drawn beyond the view on each side: a view's height, at least this.
const MIN_MARGIN_PX = 400
// A scroll past every end: the browser stops it at the bottom.
const TO_END = 1e9
// What a view's height is taken to be before it is measured.
const FALLBACK_VIEW_PX = 600

// Where a question sits and how the view goes to it, for the question rail.
export interface RailLayout {
  // The message's top in the transcript's scrolled content; null when it is not in the transcript.
  top(id: string): number | null
  // Brings the message to `margin` px below the view's top.
  bring(id: string, margin: number, smooth: boolean): void
}

export function useTranscriptWindow(transcript: readonly Bubble[], scroller: Ref<HTMLElement | null>) {
  const layout = new TranscriptLayout()
  const drawn = shallowRef<Range>({ start: 0, end: 0 })
  const pads = shallowRef({ top: 0, bottom: 0 })
  const rows = new Map<Element, string>()

  let viewHeight = 0
  // The view has no size (its page is not shown).
  let hidden = false
  // The scroller's padding above the first bubble.
  let inset = 0
  // The view's top in the content (scrollTop less the inset), as last set or scrolled.
  let viewTop = 0
  // At the bottom: new text keeps the view there.
  let stuck = true
  let anchor: Anchor | null = null
  // The scrollTop this code last set: its scroll event keeps the anchor it was set for.
  let ownTop: number | null = null
  let settling = false

  const height = () =>
    Math.min(viewHeight || FALLBACK_VIEW_PX, (typeof window !== 'undefined' && window.innerHeight) || FALLBACK_VIEW_PX)
  const margin = () => Math.max(height(), MIN_MARGIN_PX)

  // Where the view's top goes: the end when stuck, else where the anchor keeps it.
  function wantedTop(): number {
    if (stuck) return layout.bottomFor(height() + inset)
    const kept = anchor ? layout.topFor(anchor) : null
    return kept ?? viewTop
  }

  // The bubbles to draw for the view's top, and the spacers around them. `fresh`: the indexes of
  // what is drawn no longer hold (the transcript changed).
  function plan(fresh = false): void {
    const top = wantedTop()
    const current = drawn.value
    const next =
      !fresh && current.end <= layout.count && covers(layout, current, top, height(), margin())
        ? current
        : layout.range(top, height(), margin())
    if (next.start !== current.start || next.end !== current.end) drawn.value = next
    const p = { top: layout.topAt(next.start), bottom: layout.total - layout.topAt(next.end) }
    if (p.top !== pads.value.top || p.bottom !== pads.value.bottom) pads.value = p
  }

  // After the DOM took the plan: the scroll position it calls for.
  function settle(): void {
    settling = false
    const el = scroller.value
    if (!el) return
    let want: number
    if (stuck) want = TO_END
    else {
      const kept = anchor ? layout.topFor(anchor) : null
      if (kept === null) return
      want = kept + inset
    }
    if (!stuck && Math.abs(el.scrollTop - want) < 0.5) return
    el.scrollTop = want
    ownTop = el.scrollTop
    viewTop = ownTop - inset
  }

  function scheduleSettle(): void {
    if (settling) return
    settling = true
    void nextTick(settle)
  }

  function relayout(fresh = false): void {
    plan(fresh)
    scheduleSettle()
  }

  const rowObserver =
    typeof ResizeObserver === 'undefined'
      ? null
      : new ResizeObserver((entries) => {
          let changed = false
          for (const e of entries) {
            const id = rows.get(e.target)
            // A row of a page not shown has no size: it keeps the height it was drawn at.
            const h = e.contentRect.height
            if (id !== undefined && h > 0) changed = layout.measure(id, h) || changed
          }
          if (changed) relayout()
        })
  const viewObserver =
    typeof ResizeObserver === 'undefined'
      ? null
      : new ResizeObserver((entries) => {
          const h = entries[entries.length - 1]?.contentRect.height ?? 0
          // Hidden with its page, the view lost its scroll position: shown again, it is put back.
          if (h <= 0) {
            hidden = true
            return
          }
          if (h === viewHeight && !hidden) return
          hidden = false
          viewHeight = h
          relayout()
        })

  // On each drawn row: measured whenever its size changes.
  const vRow: Directive<HTMLElement, string> = {
    mounted(el, { value }) {
      rows.set(el, value)
      rowObserver?.observe(el)
    },
    updated(el, { value }) {
      rows.set(el, value)
    },
    beforeUnmount(el) {
      rowObserver?.unobserve(el)
      rows.delete(el)
    },
  }

  watch(
    scroller,
    (el, before) => {
      if (before) viewObserver?.unobserve(before)
      if (!el) return
      const style = getComputedStyle(el)
      inset = parseFloat(style.paddingTop) || 0
      viewHeight = Math.max(0, el.clientHeight - inset - (parseFloat(style.paddingBottom) || 0))
      viewObserver?.observe(el)
      relayout(true)
    },
    { flush: 'post' },
  )

  // The transcript's bubbles changed (a page, a message, a conversation): before the view draws
  // them, the heights learn the new order and the drawn range follows the reading position.
  watch(
    () => transcript.map((b) => b.id),
    (ids) => {
      layout.setIds(ids)
      if (anchor && layout.indexOf(anchor.id) < 0) anchor = layout.anchorAt(viewTop)
      relayout(true)
    },
    { flush: 'pre', immediate: true },
  )

  onBeforeUnmount(() => {
    rowObserver?.disconnect()
    viewObserver?.disconnect()
  })

  // The reader scrolled (or the browser did for this code): stuck, reading position, what to
  // draw. False for the scroll of a view that has no size (its page was hidden): it counts for
  // nothing.
  function onScroll(): boolean {
    const el = scroller.value
    if (!el || el.clientHeight === 0) return false
    const top = el.scrollTop
    const own = ownTop !== null && Math.abs(top - ownTop) < 1
    ownTop = null
    viewTop = top - inset
    if (!own) {
      stuck = isStuck(el)
      anchor = layout.anchorAt(viewTop)
    }
    plan()
    return true
  }

  const hooks: TranscriptHooks = {
    stick() {
      stuck = true
      relayout()
    },
    follow() {
      // The tail's row is measured when its text is laid out; that keeps the view at the end.
    },
    keepAnchor() {
      const el = scroller.value
      if (el && !stuck) {
        viewTop = el.scrollTop - inset
        anchor = layout.anchorAt(viewTop)
      }
      return () => settle()
    },
  }

  const rail: RailLayout = {
    top: (id) => {
      const top = layout.topOf(id)
      return top === null ? null : top + inset
    },
    bring(id, gap, smooth) {
      const el = scroller.value
      const i = layout.indexOf(id)
      if (!el || i < 0) return
      stuck = false
      const target = layout.topAt(i) - gap
      const { start, end } = drawn.value
      const viewIndex = layout.indexAt(viewTop)
      // Near and drawn (with every bubble between it and the view): scrolled to as it is.
      if (smooth && i >= start && i < end && viewIndex >= start && viewIndex < end) {
        anchor = { id, offset: -gap }
        el.scrollTo({ top: target + inset, behavior: 'smooth' })
        return
      }
      anchor = { id, offset: -gap }
      viewTop = target
      relayout()
    },
  }

  return {
    shown: computed(() => transcript.slice(drawn.value.start, drawn.value.end)),
    pads,
    vRow,
    hooks,
    rail,
    onScroll,
    // A jump elsewhere leaves the bottom.
    leaveBottom(): void {
      stuck = false
    },
  }
}
