// A reply still streaming, cut into pieces that stop changing: a piece ends after a blank line
// outside fenced code once it holds enough text, so each new delta changes (and lays out) only
// the last piece. Where the cuts fall depends only on the text before them, so they stay put as
// the text grows.

// A piece holds at least this many characters before it may end.
export const PIECE_CHARS = 2000

const FENCE = /^[ \t]*```[A-Za-z0-9_+-]*[ \t]*$/

// The pieces of `text`, in order; joined they are the text.
export function streamPieces(text: string, min = PIECE_CHARS): string[] {
  const pieces: string[] = []
  let start = 0
  let lineStart = 0
  let inFence = false
  while (lineStart < text.length) {
    const nl = text.indexOf('\n', lineStart)
    // The last line, still being written, decides nothing.
    if (nl < 0) break
    const line = text.slice(lineStart, nl)
    if (FENCE.test(line)) inFence = !inFence
    lineStart = nl + 1
    if (!inFence && line.trim() === '' && lineStart - start >= min) {
      pieces.push(text.slice(start, lineStart))
      start = lineStart
    }
  }
  if (start < text.length || pieces.length === 0) pieces.push(text.slice(start))
  return pieces
}
