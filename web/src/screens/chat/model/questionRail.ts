// The rail of questions beside the transcript: one marker per user message, the marker of the
// question being read, and where a marker's preview tooltip goes.
import { railPreview } from '@/markdown/flatten'
import { readMessage } from '@/markdown/messageReader'

export interface RailQuestion {
  id: string
  text: string
}

export type RailDensity = 'normal' | 'compact' | 'dense'

// The rail shows from this many questions.
export const RAIL_MIN_QUESTIONS = 2

export function railDensity(count: number): RailDensity {
  return count > 40 ? 'dense' : count > 20 ? 'compact' : 'normal'
}

// The height a marker takes in the rail, its gap included, by density.
export const RAIL_PITCH_PX: Record<RailDensity, number> = { normal: 16, compact: 13, dense: 7 }
// Markers drawn beyond the rail's view on each side.
export const RAIL_OVERSCAN = 20

// Markers `start` (included) to `end` (excluded).
export interface RailRange {
  start: number
  end: number
}

// The markers a rail view of `height` px scrolled `scrollTop` px into its markers needs, with
// `overscan` more on each side: only those are drawn, however many questions there are.
export function railRange(count: number, scrollTop: number, height: number, pitch: number, overscan: number): RailRange {
  const top = Math.max(0, scrollTop)
  const clamp = (i: number) => Math.max(0, Math.min(count, i))
  return {
    start: clamp(Math.floor(top / pitch) - overscan),
    end: clamp(Math.ceil((top + Math.max(0, height)) / pitch) + overscan),
  }
}

// Where the rail's view goes (scrolled into its markers) so that marker `index` is whole in it:
// where it is when the marker already is.
export function railScrollFor(index: number, scrollTop: number, height: number, pitch: number): number {
  const top = index * pitch
  if (top < scrollTop) return top
  if (top + pitch > scrollTop + height) return Math.max(0, top + pitch - height)
  return scrollTop
}

// The marker a key moves the focus to from marker `index` of `count`; null for other keys.
export function railKeyTarget(key: string, index: number, count: number): number | null {
  if (count === 0) return null
  switch (key) {
    case 'ArrowDown':
      return Math.min(count - 1, index + 1)
    case 'ArrowUp':
      return Math.max(0, index - 1)
    case 'Home':
      return 0
    case 'End':
      return count - 1
    default:
      return null
  }
}

const READ_LINE_MAX_PX = 120

// The question being read: the last whose top lies above the reading line (a quarter of the
// transcript's height below its top, at most 120 px), else the first; -1 without questions.
// `tops` are the questions' tops in order, null for one not drawn.
export function activeQuestion(viewTop: number, viewHeight: number, tops: readonly (number | null)[]): number {
  if (tops.length === 0) return -1
  const line = viewTop + Math.min(viewHeight / 4, READ_LINE_MAX_PX)
  let active = 0
  tops.forEach((top, i) => {
    if (top !== null && top < line) active = i
  })
  return active
}

export const TOOLTIP_WIDTH_PX = 230
const TOOLTIP_GAP_PX = 8
const EDGE_Y_PX = 48
const EDGE_RIGHT_PX = 12

export interface MarkerRect {
  left: number
  right: number
  top: number
  bottom: number
}

// The tooltip's fixed position: its left edge, and the height its middle sits at. It goes left
// of the marker, or right of it where the window has no room on the left; it stays 12 px from
// the window's right edge and 48 px from its top and bottom.
export function tooltipPosition(
  marker: MarkerRect,
  view: { width: number; height: number },
): { left: number; top: number } {
  const beforeLeft = marker.left - TOOLTIP_GAP_PX - TOOLTIP_WIDTH_PX
  const wanted = beforeLeft >= EDGE_RIGHT_PX ? beforeLeft : marker.right + TOOLTIP_GAP_PX
  const left = Math.max(0, Math.min(wanted, view.width - EDGE_RIGHT_PX - TOOLTIP_WIDTH_PX))
  const middle = (marker.top + marker.bottom) / 2
  const top = Math.max(EDGE_Y_PX, Math.min(middle, view.height - EDGE_Y_PX))
  return { left, top }
}

// Each question's preview, read once per text: a question keeps its preview until its text
// changes, and questions no longer shown are forgotten.
export class RailPreviews {
  private readonly byId = new Map<string, { text: string; preview: string }>()

  previews(questions: readonly RailQuestion[]): string[] {
    const seen = new Set<string>()
    const out = questions.map((q) => {
      seen.add(q.id)
      const known = this.byId.get(q.id)
      if (known && known.text === q.text) return known.preview
      const preview = railPreview(readMessage(q.text, null))
      this.byId.set(q.id, { text: q.text, preview })
      return preview
    })
    for (const id of this.byId.keys()) if (!seen.has(id)) this.byId.delete(id)
    return out
  }
}
