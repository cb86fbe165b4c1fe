// A read message as plain text: for the clipboard, and as the short preview of a question on
// the transcript's rail.
import type { Block, Inline, ListBlock } from './types'

export function inlineText(runs: readonly Inline[]): string {
  let text = ''
  for (const run of runs) {
    switch (run.kind) {
      case 'text':
      case 'code':
      case 'path':
      case 'output':
        text += run.v
        break
      case 'br':
        text += ' '
        break
      case 'link':
        text += run.c.length ? inlineText(run.c) : run.href
        break
      default:
        text += inlineText(run.c)
    }
  }
  return text
}

function listLines(list: ListBlock, nested: boolean): string[] {
  return list.items.flatMap((item) => [inlineText(item.c), ...(nested && item.sub ? listLines(item.sub, true) : [])])
}

// Each block's lines; `nested` keeps the items of nested lists.
function blockLines(block: Block, nested: boolean): string[] {
  switch (block.kind) {
    case 'paragraph':
    case 'heading':
      return [inlineText(block.c)]
    case 'code':
      return [block.code]
    case 'text':
      return [block.text]
    case 'hr':
      return []
    case 'blockquote':
      return block.parts.flatMap((part) => blockLines(part, nested))
    case 'table':
      return [block.header, ...block.rows].map((row) => row.map(inlineText).join('\t'))
    case 'list':
      return listLines(block, nested)
  }
}

// The text the copy button puts on the clipboard.
export function plainText(blocks: readonly Block[]): string {
  return blocks
    .flatMap((b) => blockLines(b, false))
    .join('\n')
    .trim()
}

const PREVIEW_MAX = 36

// A question's preview on the rail: one line of at most 36 characters.
export function railPreview(blocks: readonly Block[]): string {
  const line = blocks
    .flatMap((b) => blockLines(b, true))
    .join(' ')
    .replace(/\s+/g, ' ')
    .trim()
  const chars = Array.from(line)
  return chars.length > PREVIEW_MAX ? `${chars.slice(0, PREVIEW_MAX - 3).join('')}...` : line
}
