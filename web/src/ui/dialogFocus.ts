// The focus rules of a modal dialog: what inside it can take the focus, where Tab and Shift+Tab
// go at its ends, and which of the dialogs shown (one may open another) answers the keyboard.

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable="true"]',
].join(',')

// The elements inside `root` that Tab stops at, in document order.
export function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)]
}

// Where Tab (`back`: Shift+Tab) from `active` must send the focus so that it stays inside
// `root`: round to the other end at the first or last element, into the dialog from outside or
// from the dialog itself, and to the dialog itself when nothing in it takes the focus. Null when
// the browser's own order stays inside.
export function wrapTarget(root: HTMLElement, active: Element | null, back: boolean): HTMLElement | null {
  const list = focusables(root)
  if (list.length === 0) return root
  const first = list[0]
  const last = list[list.length - 1]
  if (!active || active === root || !root.contains(active)) return back ? last : first
  if (back && active === first) return last
  if (!back && active === last) return first
  return null
}

// The dialogs shown now, the newest last. Only the newest answers Escape and Tab.
const shown: object[] = []

export function dialogShown(dialog: object): void {
  shown.push(dialog)
}

export function dialogHidden(dialog: object): void {
  const i = shown.indexOf(dialog)
  if (i >= 0) shown.splice(i, 1)
}

export function isNewestDialog(dialog: object): boolean {
  return shown[shown.length - 1] === dialog
}
