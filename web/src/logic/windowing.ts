// Long lists of fixed-height items draw only the items near the visible part of their scroll
// container; the rest is empty space of the same height, so every item stays reachable.

export interface ItemRange {
  start: number // first item drawn
  end: number // one past the last item drawn
}

// The items of a run of `count` items of `itemHeight` pixels, starting `offset` pixels into the
// scrolled content, that meet the view [scrollTop, scrollTop + viewHeight] widened by `extra`
// items on each side.
export function visibleItems(
  count: number,
  itemHeight: number,
  offset: number,
  scrollTop: number,
  viewHeight: number,
  extra = 4,
): ItemRange {
  if (count <= 0 || itemHeight <= 0) return { start: 0, end: 0 }
  const first = Math.floor((scrollTop - offset) / itemHeight) - extra
  const last = Math.ceil((scrollTop + viewHeight - offset) / itemHeight) + extra
  const start = Math.min(count, Math.max(0, first))
  const end = Math.min(count, Math.max(start, last))
  return { start, end }
}
