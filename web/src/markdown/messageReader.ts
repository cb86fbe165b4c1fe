// The reader of a chat message: lines into blocks (code, headings, rules, tables, quotes,
// lists, paragraphs), and each block's text into inline runs (inline.ts).
import { readInline, type InlineContext } from './inline'
import { EMPTY_OUTPUTS, type OutputMap } from './outputFiles'
import type { Align, Block, Inline, ListBlock, ListItem } from './types'

// Quotes and lists deeper than this are read as plain lines.
const MAX_DEPTH = 16

const FENCE = /^[ \t]*```([A-Za-z0-9_+-]*)[ \t]*$/
const SEPARATOR_CELL = /^:?-+:?$/

interface Reader {
  inline: InlineContext
  cellInline: InlineContext
}

function splitLines(text: string): string[] {
  return text.replace(/\r\n?/g, '\n').split('\n')
}

function isBlankLine(line: string): boolean {
  return line.trim() === ''
}

function isRule(line: string): boolean {
  const t = line.trim()
  const c = t[0]
  if (c !== '-' && c !== '*' && c !== '_') return false
  let count = 0
  for (const ch of t) {
    if (ch === c) count++
    else if (ch !== ' ' && ch !== '\t') return false
  }
  return count >= 3
}

function heading(line: string): { level: number; text: string } | null {
  let level = 0
  while (level < line.length && line[level] === '#') level++
  if (level < 1 || level > 6 || !/^\s$/.test(line[level] ?? '')) return null
  return { level, text: line.slice(level).trim() }
}

// A row's cells: split at bars that no backslash escapes, after one outer bar on each side.
function cells(line: string): string[] {
  let t = line.trim()
  if (t.startsWith('|')) t = t.slice(1)
  if (t.endsWith('|') && !t.endsWith('\\|')) t = t.slice(0, -1)
  const out: string[] = []
  let cell = ''
  for (let i = 0; i < t.length; i++) {
    if (t[i] === '\\' && t[i + 1] === '|') {
      cell += '|'
      i++
    } else if (t[i] === '|') {
      out.push(cell.trim())
      cell = ''
    } else {
      cell += t[i]
    }
  }
  out.push(cell.trim())
  return out
}

function separatorAlign(line: string | undefined): Align[] | null {
  if (line === undefined || isBlankLine(line)) return null
  const parts = cells(line)
  if (parts.length < 2 || !parts.every((p) => SEPARATOR_CELL.test(p))) return null
  return parts.map((p) => {
    const left = p.startsWith(':')
    const right = p.endsWith(':')
    return left && right ? 'center' : right ? 'right' : left ? 'left' : null
  })
}

function quoteText(line: string): string | null {
  const m = /^[ \t]*>/.exec(line)
  if (!m) return null
  const rest = line.slice(m[0].length)
  return rest.startsWith(' ') ? rest.slice(1) : rest
}

interface ListLine {
  indent: number
  ordered: boolean
  number: number
  text: string
}

function listLine(line: string): ListLine | null {
  let i = 0
  let indent = 0
  while (line[i] === ' ' || line[i] === '\t') indent += line[i++] === '\t' ? 4 : 1
  let ordered = false
  let number = 0
  if (line[i] === '-' || line[i] === '*' || line[i] === '+') {
    i++
  } else {
    const digits = /^[0-9]+/.exec(line.slice(i, i + 10))
    if (!digits || (line[i + digits[0].length] !== '.' && line[i + digits[0].length] !== ')')) return null
    ordered = true
    number = Number(digits[0])
    i += digits[0].length + 1
  }
  if (!/^\s$/.test(line[i] ?? '')) return null
  return { indent, ordered, number, text: line.slice(i).trim() }
}

function listItem(text: string, reader: Reader): ListItem {
  const task = /^\[([ xX])\]\s/.exec(text)
  if (!task) return { checked: null, c: readInline(text, reader.inline), sub: null }
  return { checked: task[1] !== ' ', c: readInline(text.slice(task[0].length).trim(), reader.inline), sub: null }
}

// The list that starts at lines[start]; returns it and the index of the first line after it.
function readList(lines: string[], start: number, reader: Reader, depth: number): [ListBlock, number] {
  const first = listLine(lines[start])!
  const list: ListBlock = { kind: 'list', ordered: first.ordered, start: first.ordered ? first.number : 1, items: [] }
  let i = start
  while (i < lines.length) {
    const line = lines[i]
    if (isBlankLine(line)) {
      const next = lines[i + 1]
      if (next !== undefined && !isRule(next) && listLine(next)) {
        i++
        continue
      }
      break
    }
    const item = isRule(line) ? null : listLine(line)
    if (!item || item.indent < first.indent) break
    const previous = list.items[list.items.length - 1]
    if (item.indent > first.indent && previous && depth < MAX_DEPTH) {
      const [sub, after] = readList(lines, i, reader, depth + 1)
      if (previous.sub) previous.sub.items.push(...sub.items)
      else previous.sub = sub
      i = after
      continue
    }
    list.items.push(listItem(item.text, reader))
    i++
  }
  return [list, i]
}

function readBlocks(lines: string[], reader: Reader, depth: number): Block[] {
  const blocks: Block[] = []
  let paragraph: string[] = []
  const endParagraph = () => {
    if (paragraph.length) blocks.push({ kind: 'paragraph', c: readInline(paragraph.join(' '), reader.inline) })
    paragraph = []
  }
  let i = 0
  while (i < lines.length) {
    const line = lines[i]
    const fence = FENCE.exec(line)
    if (fence) {
      endParagraph()
      let end = i + 1
      while (end < lines.length && !FENCE.test(lines[end])) end++
      blocks.push({ kind: 'code', lang: fence[1], code: lines.slice(i + 1, end).join('\n') })
      i = end + 1
      continue
    }
    if (isBlankLine(line)) {
      endParagraph()
      i++
      continue
    }
    const h = heading(line)
    if (h) {
      endParagraph()
      blocks.push({ kind: 'heading', level: h.level, c: readInline(h.text, reader.inline) })
      i++
      continue
    }
    if (isRule(line)) {
      endParagraph()
      blocks.push({ kind: 'hr' })
      i++
      continue
    }
    const align = line.includes('|') ? separatorAlign(lines[i + 1]) : null
    if (align) {
      endParagraph()
      const row = (l: string): Inline[][] => cells(l).map((c) => readInline(c, reader.cellInline))
      const header = row(line)
      const rows: Inline[][][] = []
      i += 2
      while (i < lines.length && lines[i].includes('|') && !isBlankLine(lines[i])) rows.push(row(lines[i++]))
      blocks.push({ kind: 'table', align, header, rows })
      continue
    }
    if (depth < MAX_DEPTH && quoteText(line) !== null) {
      endParagraph()
      const quoted: string[] = []
      let q: string | null
      while (i < lines.length && (q = quoteText(lines[i])) !== null) {
        quoted.push(q)
        i++
      }
      blocks.push({ kind: 'blockquote', parts: readBlocks(quoted, reader, depth + 1) })
      continue
    }
    if (listLine(line)) {
      endParagraph()
      const [list, after] = readList(lines, i, reader, depth)
      blocks.push(list)
      i = after
      continue
    }
    paragraph.push(line.trim())
    i++
  }
  endParagraph()
  return blocks
}

// Reads a message; names of the conversation's output files link when `outputs` knows them.
export function readMessage(text: string, outputs: OutputMap | null = EMPTY_OUTPUTS): Block[] {
  const inline: InlineContext = { web: true, paths: true, outputs, cell: false }
  return readBlocks(splitLines(text), { inline, cellInline: { ...inline, cell: true } }, 0)
}

// A reply still being streamed: its fenced code apart, everything else as it is written.
export function readStreaming(text: string): Block[] {
  const blocks: Block[] = []
  const lines = splitLines(text)
  let plain: string[] = []
  const endPlain = () => {
    const t = plain.join('\n')
    if (t.trim()) blocks.push({ kind: 'text', text: t })
    plain = []
  }
  let i = 0
  while (i < lines.length) {
    const fence = FENCE.exec(lines[i])
    if (!fence) {
      plain.push(lines[i++])
      continue
    }
    endPlain()
    let end = i + 1
    while (end < lines.length && !FENCE.test(lines[end])) end++
    blocks.push({ kind: 'code', lang: fence[1], code: lines.slice(i + 1, end).join('\n') })
    i = end + 1
  }
  endPlain()
  return blocks
}
