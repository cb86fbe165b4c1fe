// What Enter and the arrow keys do in the message box.
import { describe, expect, it } from 'vitest'
import { enterAction, recallStep, type Caret, type KeyPress } from './keys'

function press(key: string, mods: Partial<KeyPress> = {}): KeyPress {
  return { key, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false, isComposing: false, ...mods }
}

describe('Enter', () => {
  it.each<[string, KeyPress, boolean, string, ReturnType<typeof enterAction>]>([
    ['Enter sends', press('Enter'), true, 'linux', 'send'],
    ['Shift+Enter breaks the line', press('Enter', { shiftKey: true }), true, 'linux', 'newline'],
    ['Ctrl+Enter sends too', press('Enter', { ctrlKey: true }), true, 'linux', 'send'],
    ['Enter while composing text', press('Enter', { isComposing: true }), true, 'linux', null],
    ['Enter breaks the line when Enter does not send', press('Enter'), false, 'linux', 'newline'],
    ['Ctrl+Enter sends when Enter does not', press('Enter', { ctrlKey: true }), false, 'linux', 'send'],
    ['Ctrl+Shift+Enter sends', press('Enter', { ctrlKey: true, shiftKey: true }), true, 'windows', 'send'],
    ['the Super key is not Ctrl', press('Enter', { metaKey: true }), false, 'linux', 'newline'],
    ['Cmd+Enter on macOS', press('Enter', { metaKey: true }), false, 'macos', 'send'],
    ['Ctrl+Enter on macOS is not Cmd', press('Enter', { ctrlKey: true }), false, 'macos', 'newline'],
    ['another key', press('a'), true, 'linux', null],
  ])('%s', (_name, e, enterToSend, platform, want) => {
    expect(enterAction(e, enterToSend, platform)).toBe(want)
  })
})

describe('recalling sent texts', () => {
  const HISTORY = ['newest', 'older', 'oldest']
  const at = (text: string, caret = text.length, end = caret): Caret => ({ text, selectionStart: caret, selectionEnd: end })

  it.each<[string, KeyPress, Caret, readonly string[], number, number | null]>([
    ['Up starts browsing at the newest', press('ArrowUp'), at('draft'), HISTORY, -1, 0],
    ['Up goes older', press('ArrowUp'), at('newest'), HISTORY, 0, 1],
    ['Up stops at the oldest', press('ArrowUp'), at('oldest'), HISTORY, 2, 2],
    ['Up with the caret in the second line', press('ArrowUp'), at('one\ntwo', 6), HISTORY, -1, null],
    ['Up in the first line of two', press('ArrowUp'), at('one\ntwo', 2), HISTORY, -1, 0],
    ['Up with a selection', press('ArrowUp'), at('draft', 0, 3), HISTORY, -1, null],
    ['Up with a modifier', press('ArrowUp', { altKey: true }), at(''), HISTORY, -1, null],
    ['Up with Shift', press('ArrowUp', { shiftKey: true }), at(''), HISTORY, -1, null],
    ['Up while composing', press('ArrowUp', { isComposing: true }), at(''), HISTORY, -1, null],
    ['Up without history', press('ArrowUp'), at(''), [], -1, null],
    ['Down when not browsing', press('ArrowDown'), at('draft'), HISTORY, -1, null],
    ['Down goes newer', press('ArrowDown'), at('oldest'), HISTORY, 2, 1],
    ['Down past the newest goes back to the kept text', press('ArrowDown'), at('newest'), HISTORY, 0, -1],
    ['Down with a line after the caret', press('ArrowDown'), at('one\ntwo', 1), HISTORY, 1, null],
    ['Down in the last line', press('ArrowDown'), at('one\ntwo', 5), HISTORY, 1, 0],
    ['Down with Ctrl', press('ArrowDown', { ctrlKey: true }), at(''), HISTORY, 1, null],
    ['another key', press('ArrowLeft'), at(''), HISTORY, 0, null],
  ])('%s', (_name, e, caret, history, position, want) => {
    expect(recallStep(e, caret, history, position)).toBe(want)
  })
})
