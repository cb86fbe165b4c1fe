// Rules of the chat view, apart from its components: the effort a message is sent with, the
// title a new conversation takes from its first message, the session key of a conversation,
// and the repair of a run whose closing summary was lost after a write that changed nothing.

export type Effort = 'default' | 'off' | 'minimal' | 'low' | 'medium' | 'high'
export type ReasoningEffort = 'minimal' | 'low' | 'medium' | 'high'

export const EFFORT_ORDER: readonly ReasoningEffort[] = ['minimal', 'low', 'medium', 'high']

// The stored preference against what the model in force supports: "default" and "off" go as
// they are, as does a supported one; no supported list gives "default"; a value that is not a
// level gives the last supported one; otherwise the supported level nearest in order, the
// lower one on a tie.
export function effortToSend(preference: string, supported: readonly ReasoningEffort[]): Effort {
  if (preference === 'default' || preference === 'off') return preference
  if ((supported as readonly string[]).includes(preference)) return preference as ReasoningEffort
  if (supported.length === 0) return 'default'
  const at = EFFORT_ORDER.indexOf(preference as ReasoningEffort)
  if (at < 0) return supported[supported.length - 1]
  let best = supported[0]
  let bestDistance = Number.POSITIVE_INFINITY
  for (const level of EFFORT_ORDER) {
    if (!supported.includes(level)) continue
    const distance = Math.abs(EFFORT_ORDER.indexOf(level) - at)
    if (distance < bestDistance) {
      best = level
      bestDistance = distance
    }
  }
  return best
}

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
// none when it keeps its own: only a blank or placeholder title is replaced.
export function titleFromTexts(current: string, texts: readonly string[]): string | null {
  if (current.trim() !== '' && !PLACEHOLDER_TITLES.includes(current.trim())) return null
  for (const text of texts) {
    const cut = titleCut(text)
    if (cut !== '') return cut
  }
  return null
}

// The gateway session key of a conversation: its id when that is already a key (or empty),
// else "agent:<agent>:<id>", all lower case.
export function sessionKeyOf(conversationId: string, agentId: string | null | undefined): string {
  const id = conversationId.trim().toLowerCase()
  if (id === '' || id.startsWith('agent:')) return id
  const agent = (agentId ?? '').trim() === '' ? 'main' : (agentId ?? '').trim().toLowerCase()
  return `agent:${agent}:${id}`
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
