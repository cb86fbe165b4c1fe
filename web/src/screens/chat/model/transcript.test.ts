import { describe, expect, it } from 'vitest'
import type { Message } from '@/bridge'
import { DAY_MS, RecentIds, mergeTail, type Bubble } from './transcript'

function stored(id: string, content: string, createdAtMs: number, seq: number, role: 'user' | 'assistant' = 'assistant'): Message {
  return { id, conversation_id: 'c', role, content, tool_calls: [], attachments: [], created_at_ms: createdAtMs, seq }
}
function provisional(id: string, raw: string, createdAtMs: number): Bubble {
  return { id, role: 'assistant', raw, attachments: [], thinking: 'why', createdAtMs, seq: null, provisionalFinalized: true }
}
function shown(m: Message): Bubble {
  return { id: m.id, role: m.role as 'user', raw: m.content, attachments: [], thinking: '', createdAtMs: m.created_at_ms, seq: m.seq }
}

describe('mergeTail', () => {
  const u = stored('u1', 'question', 1000, 1, 'user')
  it.each([
    {
      name: 'a provisional reply becomes the stored one of the same text',
      bubbles: [shown(u), provisional('streaming-a', 'answer', 2000)],
      tail: [u, stored('a1', 'answer', 2100, 2)],
      ids: ['u1', 'a1'],
    },
    {
      name: 'different text is not paired: the stored one is appended',
      bubbles: [shown(u), provisional('streaming-a', 'answer', 2000)],
      tail: [u, stored('a1', 'other', 2100, 2)],
      ids: ['u1', 'streaming-a', 'a1'],
    },
    {
      name: 'more than a day apart is not paired',
      bubbles: [provisional('streaming-a', 'same', 0)],
      tail: [stored('a1', 'same', DAY_MS + 1, 2)],
      ids: ['streaming-a', 'a1'],
    },
    {
      name: 'two equal texts pair by the nearest time',
      bubbles: [provisional('streaming-a', 'ok', 1000), provisional('streaming-b', 'ok', 5000)],
      tail: [stored('late', 'ok', 5100, 3), stored('early', 'ok', 1050, 2)],
      ids: ['early', 'late'],
    },
    {
      name: 'a tie goes to the earlier bubble, then the earlier stored message',
      bubbles: [provisional('streaming-a', 'ok', 1000), provisional('streaming-b', 'ok', 1000)],
      tail: [stored('s1', 'ok', 1100, 2), stored('s2', 'ok', 900, 3)],
      ids: ['s1', 's2'],
    },
    {
      name: 'messages older than what is loaded stay out',
      bubbles: [shown(stored('m5', 'five', 5, 5))],
      tail: [stored('m3', 'three', 3, 3), stored('m5', 'five', 5, 5), stored('m6', 'six', 6, 6)],
      lowest: 5,
      ids: ['m5', 'm6'],
    },
  ])('$name', ({ bubbles, tail, lowest, ids }) => {
    const merged = mergeTail(bubbles, tail, lowest ?? null)
    expect(merged.map((b) => b.id)).toEqual(ids)
  })

  it('keeps the reasoning of the streamed bubble when the stored reply has none', () => {
    const merged = mergeTail([provisional('streaming-a', 'answer', 2000)], [stored('a1', 'answer', 2000, 2)], null)
    expect(merged[0].thinking).toBe('why')
  })
})

describe('RecentIds', () => {
  it('keeps the newest 32', () => {
    const ids = new RecentIds(32)
    for (let i = 1; i <= 33; i++) ids.add(`r${i}`)
    expect(ids.has('r1')).toBe(false)
    expect(ids.has('r2')).toBe(true)
    expect(ids.has('r33')).toBe(true)
    expect(ids.has(null)).toBe(false)
  })
})
