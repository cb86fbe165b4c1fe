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
