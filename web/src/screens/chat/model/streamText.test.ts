import { describe, expect, it } from 'vitest'
import { streamPieces } from './streamText'

describe('a streaming reply in pieces', () => {
  it.each([
    // text, the least characters of a piece → its pieces
    ['', 4, ['']],
    ['one line still coming', 4, ['one line still coming']],
    ['aaaa\n\nbbbb\n\ncc', 4, ['aaaa\n\n', 'bbbb\n\n', 'cc']],
    ['aa\n\nbb\n\ncc', 5, ['aa\n\nbb\n\n', 'cc']], // a piece reaches the least first
    ['aaaa\n\n', 4, ['aaaa\n\n']],
    ['aaaa\n \nb', 4, ['aaaa\n \n', 'b']], // a line of blanks counts as blank
    // No cut inside fenced code, open or closed.
    ['```\naaaa\n\nbbbb\n```\n\ncc', 4, ['```\naaaa\n\nbbbb\n```\n\n', 'cc']],
    ['```py\naaaa\n\nbbbb\n\ncc', 4, ['```py\naaaa\n\nbbbb\n\ncc']],
  ])('%j with pieces of %i: %j', (text, min, want) => {
    const pieces = streamPieces(text, min)
    expect(pieces).toEqual(want)
    expect(pieces.join('')).toBe(text)
  })

  it('keeps every finished piece as the text grows, delta by delta', () => {
    const full = Array.from({ length: 40 }, (_, i) =>
      i % 9 === 4 ? '```ts\nconst x = 1\n\nconst y = 2\n```' : `Paragraph ${i} with a few words in it.`,
    ).join('\n\n')
    let before: string[] = []
    for (let end = 1; end <= full.length; end += 7) {
      const pieces = streamPieces(full.slice(0, end), 60)
      expect(pieces.join('')).toBe(full.slice(0, end))
      // All but the last piece of before are still there, unchanged.
      expect(pieces.slice(0, before.length - 1)).toEqual(before.slice(0, -1))
      before = pieces
    }
    expect(before.length).toBeGreaterThan(10)
  })
})
