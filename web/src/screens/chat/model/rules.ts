// Rules of the chat view, apart from its components: the title a new conversation takes from
// its first message, the agent the composer names, and the repair of a run whose closing summary
// was lost after a write that changed nothing.
import { agentDisplayName, type GatewayAgent } from '@/logic/agents'
import { plainText } from '@/markdown/flatten'
import { readMessage } from '@/markdown/messageReader'

export const PLACEHOLDER_TITLES: readonly string[] = ['New chat', 'New conversation', '新会话', '新建聊天']
export const TITLE_CLUSTERS = 30

// Grapheme clusters where the engine can segment text, else code points.
function clusters(text: string): string[] {
  const Segmenter = (Intl as unknown as { Segmenter?: typeof Intl.Segmenter }).Segmenter
  if (Segmenter) return [...new Segmenter(undefined, { granularity: 'grapheme' }).segment(text)].map((s) => s.segment)
  return [...text]
}

// A title from a text: line feeds as blanks, trimmed, at most 30 clusters and then "…".
export function titleCut(text: string): string {
  const flat = text.replace(/\n/g, ' ').trim()
  const parts = clusters(flat)
  return parts.length <= TITLE_CLUSTERS ? flat : parts.slice(0, TITLE_CLUSTERS).join('') + '\u2026'
}

// The title a conversation gets from its texts (the user's texts so far, then the new one), or
// none when it keeps its own: only a blank or placeholder title is replaced. A text counts as it
// reads in its bubble, without its Markdown markers: the header and the sidebar show the title
// as plain text.
export function titleFromTexts(current: string, texts: readonly string[]): string | null {
  if (current.trim() !== '' && !PLACEHOLDER_TITLES.includes(current.trim())) return null
  for (const text of texts) {
    const cut = titleCut(plainText(readMessage(text, null)))
    if (cut !== '') return cut
  }
  return null
}

// The name the composer gives an agent ("Message main…"): its display name when the gateway
// listed it, else its id.
export function agentNameOf(agents: readonly GatewayAgent[], id: string): string {
  return agentDisplayName(agents.find((a) => a.id === id) ?? { id })
}

export const NO_RESPONSE = /Agent (?:couldn't|could not) generate a response/i
const NO_CHANGE = /No changes made to (.+?)\. The file already has identical content\./

// A history message's text: a string, or the `text` of each part joined by line feeds.
function contentText(content: unknown): string {
  if (typeof content === 'string') return content
  if (!Array.isArray(content)) return ''
  return content
    .map((part) => (part && typeof part === 'object' && typeof (part as { text?: unknown }).text === 'string' ? (part as { text: string }).text : ''))
    .join('\n')
}

// For a run that ended with "Agent couldn't generate a response": the file a last tool result
// found already written as asked (its path's last segment), or none.
export function noOpWriteFile(history: readonly { role?: unknown; content?: unknown }[]): string | null {
  for (let i = history.length - 1; i >= 0; i--) {
    const m = history[i]
    if (m.role !== 'toolResult' && m.role !== 'tool') continue
    const found = NO_CHANGE.exec(contentText(m.content))
    if (!found) return null
    const path = found[1].replace(/\\/g, '/').replace(/\/+$/, '')
    return path.slice(path.lastIndexOf('/') + 1)
  }
  return null
}
