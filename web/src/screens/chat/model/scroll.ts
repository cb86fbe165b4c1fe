// The transcript's scroll rules: it follows new text while the reader is at the bottom, asks for
// older messages near the top, and keeps the reading position when older ones go in front.

export const STICK_PX = 64
export const OLDER_PX = 120

export interface ScrollBox {
  scrollTop: number
  scrollHeight: number
  clientHeight: number
}

// Within 64 px of the bottom.
export function isStuck(box: ScrollBox): boolean {
  return box.scrollHeight - box.scrollTop - box.clientHeight <= STICK_PX
}

// Less than 120 px from the top.
export function nearTop(box: ScrollBox): boolean {
  return box.scrollTop < OLDER_PX
}

// The offset that shows the same message after content of `heightAfter - heightBefore` went in
// above it.
export function anchoredTop(topBefore: number, heightBefore: number, heightAfter: number): number {
  return topBefore + (heightAfter - heightBefore)
}
