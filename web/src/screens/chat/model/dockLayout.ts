// The workspace dock's width, kept in the shared layout object beside the sidebar's fields.
import { saveLayoutFields, storedLayoutObject } from '@/screens/sidebar/layout'

export const DOCK_DEFAULT_WIDTH = 460
export const DOCK_MIN_WIDTH = 320
export const DOCK_MAX_WIDTH = 620
// Dragged this narrow (a seventh of the default width), the dock closes.
export const DOCK_CLOSE_WIDTH = Math.round(DOCK_DEFAULT_WIDTH / 7)

export function clampDockWidth(width: number): number {
  return Math.min(DOCK_MAX_WIDTH, Math.max(DOCK_MIN_WIDTH, width))
}

export function loadDockWidth(): number {
  const w = storedLayoutObject().workspaceWidth
  return typeof w === 'number' && Number.isFinite(w) ? clampDockWidth(w) : DOCK_DEFAULT_WIDTH
}

export function saveDockWidth(width: number): void {
  saveLayoutFields({ workspaceWidth: width })
}

// The dock's width while its left edge is dragged from `startX` to `x`: the dock grows to the
// left. 'close' once it is dragged down to the closing width.
export function draggedDockWidth(startWidth: number, startX: number, x: number): number | 'close' {
  const raw = startWidth + (startX - x)
  return raw <= DOCK_CLOSE_WIDTH ? 'close' : clampDockWidth(raw)
}
