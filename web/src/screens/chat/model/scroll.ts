// The transcript's scroll rules: it follows new text while the reader is at the bottom and asks
// for older messages near the top (the reading position is kept by model/windowing).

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
