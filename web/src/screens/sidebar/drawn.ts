// The start-up measurement reads when the conversation list was first drawn with a
// conversation in it: marked once per page, in the animation frame after the update.
let marked = false

export const SIDEBAR_DRAWN_MARK = 'vel:sidebar-drawn'

export function markListDrawn(): void {
  if (marked) return
  marked = true
  requestAnimationFrame(() => performance.mark(SIDEBAR_DRAWN_MARK))
}
