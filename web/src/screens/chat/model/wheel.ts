// Wheel scrolling inside the chat view, handled by the page: the nearest element from the
// pointer up to the view that can scroll in the wheel's direction moves by the wheel's amount.

const LINE_PX = 16

function scrollable(el: HTMLElement, horizontal: boolean): boolean {
  const style = getComputedStyle(el)
  const overflow = horizontal ? style.overflowX : style.overflowY
  if (overflow !== 'auto' && overflow !== 'scroll' && overflow !== 'overlay') return false
  return horizontal ? el.scrollWidth - el.clientWidth > 1 : el.scrollHeight - el.clientHeight > 1
}

function editable(el: Element | null): boolean {
  if (!(el instanceof HTMLElement)) return false
  return el.tagName === 'TEXTAREA' || el.tagName === 'INPUT' || el.isContentEditable
}

// Returns whether the page took the event.
export function handleWheel(e: WheelEvent, root: HTMLElement): boolean {
  if (e.ctrlKey) return false
  if (!Number.isFinite(e.deltaX) || !Number.isFinite(e.deltaY) || (e.deltaX === 0 && e.deltaY === 0)) return false
  const horizontal = e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)
  e.preventDefault()
  e.stopPropagation()
  const target = e.target instanceof Element ? e.target : null
  if (editable(target)) return true
  let el: HTMLElement | null = target instanceof HTMLElement ? target : (target?.parentElement ?? null)
  while (el && !scrollable(el, horizontal)) {
    if (el === root) {
      el = null
      break
    }
    el = el.parentElement
  }
  if (!el) return true
  const raw = horizontal ? (e.deltaX !== 0 ? e.deltaX : e.deltaY) : e.deltaY
  const unit = e.deltaMode === 1 ? LINE_PX : e.deltaMode === 2 ? (horizontal ? el.clientWidth : el.clientHeight) : 1
  if (horizontal) el.scrollLeft += raw * unit
  else el.scrollTop += raw * unit
  return true
}
