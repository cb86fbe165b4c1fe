// The texts sent in each conversation, newest first, for recalling them with the arrow keys.
// Kept in local storage as one object: conversation id -> texts; the conversations used most
// recently come first.
import { readStored, writeText } from '@/logic/storage'

const KEY = 'composerHistory'
export const HISTORY_PER_CONVERSATION = 30
export const HISTORY_CONVERSATIONS = 50

type History = [conversationId: string, texts: string[]][]

// Entries that are not lists are dropped, lists keep their non-empty texts (at most 30); an
// unreadable value reads as no history.
function parse(text: string): History | undefined {
  const value: unknown = JSON.parse(text)
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined
  const out: History = []
  for (const [id, list] of Object.entries(value)) {
    if (!Array.isArray(list)) continue
    const texts = list.filter((t): t is string => typeof t === 'string' && t !== '')
    out.push([id, texts.slice(0, HISTORY_PER_CONVERSATION)])
  }
  return out
}

function read(): History {
  return readStored(KEY, parse, [])
}

function write(history: History): void {
  writeText(KEY, JSON.stringify(Object.fromEntries(history)))
}

export function historyOf(conversationId: string): string[] {
  return read().find(([id]) => id === conversationId)?.[1] ?? []
}

// Puts `text` first in the conversation's list (once) and the conversation first of all.
export function recordHistory(conversationId: string, text: string): void {
  if (conversationId === '' || text.trim() === '') return
  const history = read()
  const own = history.find(([id]) => id === conversationId)?.[1] ?? []
  const texts = [text, ...own.filter((t) => t !== text)].slice(0, HISTORY_PER_CONVERSATION)
  const others = history.filter(([id]) => id !== conversationId)
  write([[conversationId, texts] as [string, string[]], ...others].slice(0, HISTORY_CONVERSATIONS))
}

export function forgetHistory(conversationId: string): void {
  const history = read()
  const kept = history.filter(([id]) => id !== conversationId)
  if (kept.length !== history.length) write(kept)
}
