// The inline reader: one pass from left to right over a paragraph, heading or table cell. Each
// opening marker looks for its closing marker with a finder that only moves forward, so the
// whole pass is linear in the length of the text however the markers are arranged; a marked
// span's content is read again by the same pass, and since a span can never hold its own kind
// of marker, the nesting is at most a few levels deep.
import { clickableEnd, OutputNames, splitPlain, type Detect } from './clickables'
import { findOutput, isEmptyOutputMap } from './outputFiles'
import type { Inline } from './types'

export interface InlineContext extends Detect {
  // Inside a table cell, where `<br>` breaks the line.
  cell: boolean
  // How many marked spans hold this text.
  depth?: number
}

// Spans nested deeper than this are read as plain text, which bounds both the recursion and
// the number of times a character is read.
const MAX_DEPTH = 8

type Finder = (from: number) => number

// The first index at or after `from` that passes `test`. Calls must not go backwards; a found
// index is reused until the caller passes it, so every character is tested at most once.
function forwardFinder(length: number, test: (k: number) => boolean): Finder {
  let found = -2
  return (from) => {
    if (found === -1 || found >= from) return found
    let k = from
    while (k < length && !test(k)) k++
    found = k < length ? k : -1
    return found
  }
}

const HTTP_LINK = /^https?:\/\/\S+$/
const LINE_BREAK = /^<br ?\/?>/i
const WORD_CHAR = /[\p{L}\p{N}]/u

export function readInline(s: string, ctx: InlineContext): Inline[] {
  const finders = new Map<string, Finder>()
  const finder = (key: string, test: (k: number) => boolean): Finder => {
    let f = finders.get(key)
    if (!f) finders.set(key, (f = forwardFinder(s.length, test)))
    return f
  }
  // "_" marks only at a word's edge: inside a word ("snake_case_name") it is a plain character.
  const inWord = (k: number) => k >= 0 && k < s.length && WORD_CHAR.test(s[k]!)
  const closes = (ch: string, after: number) => ch !== '_' || !inWord(after)
  const double = (ch: string) => finder(ch + ch, (k) => s[k] === ch && s[k + 1] === ch && closes(ch, k + 2))
  const single = (ch: string) =>
    finder(ch, (k) => s[k] === ch && s[k - 1] !== ch && s[k + 1] !== ch && closes(ch, k + 1))
  const opens = (ch: string, at: number) => ch !== '_' || !inWord(at - 1)
  const char = (ch: string) => finder(`=${ch}`, (k) => s[k] === ch)
  const blank = finder('blank', (k) => /^\s$/.test(s[k]))

  const depth = ctx.depth ?? 0
  const spans = depth < MAX_DEPTH
  const inner: InlineContext = { ...ctx, depth: depth + 1 }
  const names = new OutputNames(s, ctx.outputs)
  const out: Inline[] = []
  let from = 0
  let i = 0
  const take = (at: number, end: number, ...runs: Inline[]) => {
    if (at > from) splitPlain(s, from, at, ctx, out)
    out.push(...runs)
    i = from = end
  }
  while (i < s.length) {
    const ch = s[i]
    if (ch === '`') {
      const q = char('`')(i + 1)
      if (q > i + 1) {
        const v = s.slice(i + 1, q)
        const f = isEmptyOutputMap(ctx.outputs) ? undefined : findOutput(ctx.outputs!, v)
        take(i, q + 1, f ? { kind: 'output', v, f, mono: true } : { kind: 'code', v })
        continue
      }
    } else if (ch === '[' && spans) {
      const close = char(']')(i + 1)
      if (close > 0 && s[close + 1] === '(') {
        const paren = char(')')(close + 2)
        const space = paren > 0 ? blank(close + 2) : -1
        if (paren > 0 && (space < 0 || space > paren)) {
          const href = s.slice(close + 2, paren)
          if (HTTP_LINK.test(href)) {
            const c = readInline(s.slice(i + 1, close), { ...inner, web: false, paths: false, outputs: null })
            take(i, paren + 1, { kind: 'link', href, c })
          } else {
            if (i > from) splitPlain(s, from, i, ctx, out)
            splitPlain(s, i + 1, close, { ...ctx, web: false }, out)
            i = from = paren + 1
          }
          continue
        }
      }
    } else if ((ch === '*' || ch === '_' || ch === '~') && s[i + 1] === ch && spans && opens(ch, i)) {
      const q = double(ch)(i + 3)
      if (q > 0) {
        const c = readInline(s.slice(i + 2, q), inner)
        take(i, q + 2, ch === '~' ? { kind: 'del', c } : { kind: 'strong', c })
        continue
      }
    } else if ((ch === '*' || ch === '_') && s[i - 1] !== ch && spans && opens(ch, i)) {
      const q = single(ch)(i + 2)
      if (q > 0) {
        take(i, q + 1, { kind: 'em', c: readInline(s.slice(i + 1, q), inner) })
        continue
      }
    } else if (ch === '<' && ctx.cell) {
      const m = LINE_BREAK.exec(s.slice(i, i + 6))
      if (m) {
        take(i, i + m[0].length, { kind: 'br' })
        continue
      }
    }
    // Plain text. A web address, path or known file name is taken whole, so that the markers
    // that may occur inside one ("_" in a file name) do not break it apart.
    const end = clickableEnd(s, i, ctx, names)
    i = end > i ? end : i + 1
  }
  if (s.length > from) splitPlain(s, from, s.length, ctx, out)
  return out
}
