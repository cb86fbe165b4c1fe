// What a key press in the message box means: Enter sends or breaks the line, the arrow keys
// walk through the texts sent earlier in the conversation.

export interface KeyPress {
  key: string
  shiftKey: boolean
  ctrlKey: boolean
  metaKey: boolean
  altKey: boolean
  isComposing: boolean
}

// The text box at the moment of the key press.
export interface Caret {
  text: string
  selectionStart: number
  selectionEnd: number
}

// "macos" sends with Cmd+Enter, every other platform with Ctrl+Enter.
export function sendModifier(platform: string): 'Cmd' | 'Ctrl' {
  return platform === 'macos' ? 'Cmd' : 'Ctrl'
}

// Enter outside text composition: 'send' with the platform's modifier held, or when Enter
// sends and Shift is not held; else 'newline' (the box inserts it). Null for other keys.
export function enterAction(e: KeyPress, enterToSend: boolean, platform: string): 'send' | 'newline' | null {
  if (e.key !== 'Enter' || e.isComposing) return null
  const modifier = sendModifier(platform) === 'Cmd' ? e.metaKey : e.ctrlKey
  return modifier || (enterToSend && !e.shiftKey) ? 'send' : 'newline'
}

// The history position after an arrow key (-1: back to the text kept aside), or null when the
// key does not walk the history and does what it does in any text box. `position` is -1 when
// not browsing; `history` is newest first.
export function recallStep(e: KeyPress, box: Caret, history: readonly string[], position: number): number | null {
  if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return null
  if (e.shiftKey || e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return null
  if (box.selectionStart !== box.selectionEnd || history.length === 0) return null
  if (e.key === 'ArrowUp') {
    if (box.text.slice(0, box.selectionStart).includes('\n')) return null
    return Math.min(position + 1, history.length - 1)
  }
  if (position < 0 || box.text.slice(box.selectionEnd).includes('\n')) return null
  return position - 1
}
