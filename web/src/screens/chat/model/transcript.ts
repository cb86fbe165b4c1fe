// The transcript's bubbles and how stored messages become bubbles, how a fetched tail is merged
// into what is shown, and the small bookkeeping types of the chat view.
import type { Message } from '@/bridge'

export interface Bubble {
  // The stored message id, or "pending-user-<8 hex>" / "streaming-<8 hex>" until stored.
  id: string
  role: 'user' | 'assistant'
  raw: string
  attachments: unknown[]
  thinking: string
  createdAtMs: number
  seq: number | null
  idempotencyKey?: string
  gatewayEntryId?: string
  // A streaming bubble that a "final" event finished, until its stored message replaces it.
  provisionalFinalized?: boolean
  // Text still arriving.
  streaming?: boolean
}

export const PENDING_USER_PREFIX = 'pending-user-'
export const STREAMING_PREFIX = 'streaming-'
// The newest position of a conversation: every stored `seq` is below it.
export const NEWEST = 9_007_199_254_740_991
export const PAGE_SIZE = 50
export const DAY_MS = 24 * 60 * 60 * 1000

// A stored message as a bubble; none for roles the transcript does not show.
export function toBubble(m: Message): Bubble | null {
  if (m.role !== 'user' && m.role !== 'assistant') return null
  return {
    id: m.id,
    role: m.role,
    raw: m.content ?? '',
    attachments: Array.isArray(m.attachments) ? m.attachments : [],
    thinking: m.thinking ?? '',
    createdAtMs: m.created_at_ms,
    seq: m.seq,
    idempotencyKey: m.idempotency_key,
    gatewayEntryId: m.gateway_entry_id,
  }
}

export function toBubbles(messages: readonly Message[]): Bubble[] {
  const out: Bubble[] = []
  for (const m of messages) {
    const b = toBubble(m)
    if (b) out.push(b)
  }
  return out
}

// Where the bubble of `id` is (searched from the newest end), or -1.
export function bubbleIndex(bubbles: readonly Bubble[], id: string): number {
  for (let i = bubbles.length - 1; i >= 0; i--) if (bubbles[i].id === id) return i
  return -1
}

// The highest stored `seq` shown, or null.
export function highestSeq(bubbles: readonly Bubble[]): number | null {
  let high: number | null = null
  for (const b of bubbles) if (b.seq !== null && (high === null || b.seq > high)) high = b.seq
  return high
}

// Whether a tail page reaches what is already shown: a message with a shown id, or one at or
// below the highest shown `seq`.
export function pageTouchesShown(page: readonly Message[], bubbles: readonly Bubble[]): boolean {
  const ids = new Set(bubbles.map((b) => b.id))
  const high = highestSeq(bubbles)
  return page.some((m) => ids.has(m.id) || (high !== null && m.seq <= high))
}

const isProvisional = (b: Bubble) => b.provisionalFinalized === true && b.role === 'assistant' && b.id.startsWith(STREAMING_PREFIX)

// The transcript after merging a stored tail (oldest first): a provisionally finished reply is
// replaced by the stored assistant message of the same text created within a day of it, the
// closest pairs first (ties: the earlier bubble, then the earlier stored message); any other
// bubble by the stored message of its id; stored messages not shown yet are appended, except
// those older than what is loaded (they belong to pages not fetched).
export function mergeTail(bubbles: readonly Bubble[], tail: readonly Message[], lowestSeq: number | null): Bubble[] {
  const stored = toBubbles(tail)
  const shownIds = new Set(bubbles.map((b) => b.id))
  const byId = new Map(stored.map((s) => [s.id, s]))

  const pairs: { bubble: number; stored: number; distance: number }[] = []
  bubbles.forEach((b, bi) => {
    if (!isProvisional(b)) return
    stored.forEach((s, si) => {
      if (s.role !== 'assistant' || shownIds.has(s.id) || s.raw !== b.raw) return
      const distance = Math.abs(s.createdAtMs - b.createdAtMs)
      if (distance <= DAY_MS) pairs.push({ bubble: bi, stored: si, distance })
    })
  })
  pairs.sort((a, b) => a.distance - b.distance || a.bubble - b.bubble || a.stored - b.stored)
  const bubbleTaken = new Map<number, Bubble>()
  const storedTaken = new Set<number>()
  for (const p of pairs) {
    if (bubbleTaken.has(p.bubble) || storedTaken.has(p.stored)) continue
    bubbleTaken.set(p.bubble, stored[p.stored])
    storedTaken.add(p.stored)
  }

  const used = new Set<string>()
  const out = bubbles.map((b, bi) => {
    const paired = bubbleTaken.get(bi)
    if (paired) {
      used.add(paired.id)
      return { ...paired, thinking: paired.thinking || b.thinking }
    }
    const same = byId.get(b.id)
    if (same) {
      used.add(same.id)
      return same
    }
    return b
  })
  for (const s of stored) {
    if (used.has(s.id) || shownIds.has(s.id)) continue
    if (lowestSeq !== null && s.seq !== null && s.seq < lowestSeq) continue
    out.push(s)
  }
  return out
}

// Run ids whose events are dropped: insertion-ordered, the oldest leaves when a 33rd comes.
export class RecentIds {
  private readonly ids = new Set<string>()
  constructor(private readonly limit = 32) {}
  add(id: string | null | undefined): void {
    if (!id) return
    this.ids.delete(id)
    this.ids.add(id)
    while (this.ids.size > this.limit) this.ids.delete(this.ids.values().next().value as string)
  }
  has(id: string | null | undefined): boolean {
    return !!id && this.ids.has(id)
  }
}
