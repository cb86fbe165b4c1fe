// HTML writer for the agent's workspace Markdown files and for previewed Markdown output files.
//
// It is a small line-by-line writer with its own rules, stricter than the chat message reader:
// table separators need three dashes, links are inert (a tooltip, never an address to follow),
// block quotes keep their line breaks. The files are written by the agent, so nothing of the
// source reaches the HTML unescaped; the result still goes through `renderWorkspaceMarkdown`
// (sanitize.ts) before it is shown.

// Text content: ampersand, less-than, greater-than and the double quote.
export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')
}

// An attribute value inside double quotes; the apostrophe too, so that the value stays inert
// whatever quoting it ends up in.
export function escapeAttribute(text: string): string {
  return escapeHtml(text).replace(/'/g, '&#39;')
}

const FENCE = /^\s*```/
const HEADING = /^(#{1,6})\s+(.*)$/
const RULE = /^([-*_])(?:\s*\1){2,}$/
const BULLET_ITEM = /^[-*+]\s+(.*)$/
const ORDERED_ITEM = /^\d+\.\s+(.*)$/
const SEPARATOR_CELL = /^:?-{3,}:?$/

// Spans taken out of a line before escaping are held as a private-use marker around their index.
const OPEN = '\uE000'
const CLOSE = '\uE001'
const MARKER = /\uE000(\d+)\uE001/g
const MARKER_CHARS = /[\uE000\uE001]/g

interface HeldSpan {
  html: string
  source: string
}

// One line of inline Markdown: code spans, inert links, strong text and emphasis.
export function writeInline(line: string): string {
  const held: HeldSpan[] = []
  const hold = (html: string, source: string) => {
    held.push({ html, source })
    return `${OPEN}${held.length - 1}${CLOSE}`
  }
  const back = (text: string, pick: (span: HeldSpan) => string): string =>
    text.replace(MARKER, (whole, index: string) => {
      const span = held[Number(index)]
      return span ? back(pick(span), pick) : whole
    })

  let text = line.replace(MARKER_CHARS, '')
  text = text.replace(/`([^`]+)`/g, (source, code: string) => hold(`<code>${escapeHtml(code)}</code>`, source))
  // The link is finished here and held, so its title cannot be reached by what follows. A code
  // span in the address shows in the tooltip as written; one in the text stays code.
  text = text.replace(/\[([^\]]*)\]\(([^\s)]+)\)/g, (source, label: string, address: string) => {
    const title = escapeAttribute(back(address, (span) => span.source))
    return hold(`<a class="md-link" title="${title}">${escapeHtml(label)}</a>`, back(source, (span) => span.source))
  })
  text = escapeHtml(text)
  text = text.replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>')
  // After escaping, "<" only opens a tag written above: emphasis never straddles one.
  text = text.replace(/\*([^*<]+)\*/g, '<em>$1</em>').replace(/_([^_<]+)_/g, '<em>$1</em>')
  return back(text, (span) => span.html)
}

// The cells of a table line: trimmed, one leading and one trailing "|" removed, split at every
// "|", each trimmed. Null for a line without "|".
export function tableCells(line: string): string[] | null {
  if (!line.includes('|')) return null
  let body = line.trim()
  if (body.startsWith('|')) body = body.slice(1)
  if (body.endsWith('|')) body = body.slice(0, -1)
  return body.split('|').map((cell) => cell.trim())
}

function isSeparator(cells: string[]): boolean {
  return cells.every((cell) => SEPARATOR_CELL.test(cell))
}

function isRow(cells: string[] | null): cells is string[] {
  return cells !== null && cells.length >= 2
}

// A table starting at `start`: its HTML and the index of the first line after it.
function readTable(lines: readonly string[], start: number): { html: string; next: number } | null {
  const header = tableCells(lines[start])
  if (!isRow(header) || start + 1 >= lines.length) return null
  const separator = tableCells(lines[start + 1])
  if (!separator || separator.length !== header.length || !isSeparator(separator)) return null

  const rows: string[][] = []
  let next = start + 2
  for (; next < lines.length; next++) {
    const cells = tableCells(lines[next])
    if (!isRow(cells) || isSeparator(cells)) break
    rows.push(header.map((_, k) => cells[k] ?? ''))
  }
  const row = (cells: string[], tag: 'th' | 'td') =>
    `<tr>${cells.map((cell) => `<${tag}>${writeInline(cell)}</${tag}>`).join('')}</tr>`
  const body = rows.length > 0 ? `<tbody>${rows.map((cells) => row(cells, 'td')).join('')}</tbody>` : ''
  return {
    html: `<div class="md-table-wrap"><table><thead>${row(header, 'th')}</thead>${body}</table></div>`,
    next,
  }
}

type ListTag = 'ul' | 'ol'

// The whole document: blocks are read line by line after line ends are normalised.
export function writeMarkdownHtml(source: string): string {
  const lines = source.replace(/\r\n?/g, '\n').split('\n')
  const out: string[] = []
  let paragraph: string[] = []
  let list = null as { tag: ListTag; items: string[] } | null

  const closeParagraph = () => {
    if (paragraph.length > 0) out.push(`<p>${paragraph.map(writeInline).join('<br>')}</p>`)
    paragraph = []
  }
  const closeList = () => {
    if (list) {
      const items = list.items.map((item) => `<li>${writeInline(item)}</li>`).join('')
      out.push(`<${list.tag}>${items}</${list.tag}>`)
    }
    list = null
  }
  const closeBlocks = () => {
    closeParagraph()
    closeList()
  }

  let i = 0
  while (i < lines.length) {
    const line = lines[i]
    const trimmed = line.trim()

    if (FENCE.test(line)) {
      closeBlocks()
      let end = i + 1
      while (end < lines.length && !FENCE.test(lines[end])) end++
      out.push(`<pre><code>${escapeHtml(lines.slice(i + 1, end).join('\n'))}</code></pre>`)
      i = end + 1
      continue
    }
    if (trimmed === '') {
      closeBlocks()
      i++
      continue
    }
    const table = readTable(lines, i)
    if (table) {
      closeBlocks()
      out.push(table.html)
      i = table.next
      continue
    }
    const heading = HEADING.exec(trimmed)
    if (heading) {
      closeBlocks()
      const level = heading[1].length
      out.push(`<h${level}>${writeInline(heading[2])}</h${level}>`)
      i++
      continue
    }
    if (RULE.test(trimmed)) {
      closeBlocks()
      out.push('<hr>')
      i++
      continue
    }
    if (trimmed.startsWith('>')) {
      closeBlocks()
      const quoted: string[] = []
      for (; i < lines.length && lines[i].trim().startsWith('>'); i++) {
        quoted.push(writeInline(lines[i].trim().slice(1).replace(/^ /, '')))
      }
      out.push(`<blockquote>${quoted.join('<br>')}</blockquote>`)
      continue
    }
    const bullet = BULLET_ITEM.exec(trimmed)
    const item = bullet ?? ORDERED_ITEM.exec(trimmed)
    if (item) {
      closeParagraph()
      const tag: ListTag = bullet ? 'ul' : 'ol'
      // A change of kind closes the list in progress and opens the other.
      if (list?.tag !== tag) {
        closeList()
        list = { tag, items: [] }
      }
      list.items.push(item[1])
      i++
      continue
    }
    closeList()
    paragraph.push(trimmed)
    i++
  }
  closeBlocks()
  return out.join('')
}
