// The conversation list loaded a page at a time, against a list held as the native side holds
// it (answered page by page as list_conversations_page answers): what the sidebar shows after
// each page, with changes made here or elsewhere while the pages arrive.
import { beforeEach, describe, expect, it, vi } from 'vitest'

// The store's own changes call the shell; they succeed here.
vi.mock('@/bridge', () => ({ invoke: vi.fn(async () => null) }))
import { toRaw } from 'vue'
import type { ConversationListKey, ConversationMeta, ConversationPage } from '@/bridge'
import { createConversation } from '@/screens/chat/model/list'
import { groupByAgent, groupByDate, rowsToShow, searchConversations } from './rules'
import { pageOf } from '@/testing/conversationPages'
import { agentsStore, seedAgentsForTest } from '@/stores/agents'
import { NEXT_PAGE, conversationsLoaded, joinRows, loadConversations, showArrivedFirstPage, type ListPorts } from '@/stores/conversationPages'
import { conversationsStore, removeConversation, renameConversation, seedConversationsForTest, toEntry, type ConversationEntry } from '@/stores/conversations'
import { FIRST_PAGE, prefetchFirstPage, takeFirstPage } from '@/stores/listPrefetch'

const DAY = 86_400_000
const T0 = Date.parse('2026-12-15T12:00:00Z')

// n conversations of two agents, one every two hours back from T0; every 97th pinned, every
// 13th archived, one titled "zebra" near the end of the list.
function nativeList(n: number): ConversationMeta[] {
  return Array.from({ length: n }, (_, i) => ({
    id: `agent:${i % 3 === 0 ? 'ops' : 'main'}:c${String(i).padStart(5, '0')}`,
    title: i === n - 5 ? 'zebra crossing' : `chat ${i}`,
    updated_at_ms: T0 - i * (DAY / 12),
    created_at_ms: 0,
    pinned: i % 97 === 5,
    message_count: i % 7,
    archived: i % 13 === 4,
  }))
}

const ids = (list: readonly { id: string }[]) => list.map((c) => c.id)
const storeList = () => toRaw(conversationsStore.items).slice()

// What the sidebar draws from a list: each group's rows, by agent and by date.
function groups(list: readonly ConversationEntry[]) {
  const rows = rowsToShow(list, 'all')
  return [
    ...groupByAgent(rows, 'all', agentsStore.list, 'main', list).map((g) => [`agent:${g.agentId}`, ids(g.rows)] as const),
    ...groupByDate(rows).map((g) => [`date:${g.key}`, ids(g.rows)] as const),
  ]
}

// A load against `native`, answered as it is at each read; the store's list is kept after every
// page, with whether the list was whole then.
function harness(native: ConversationMeta[]) {
  const seen: ConversationEntry[][] = []
  const complete: boolean[] = []
  let reads = 0
  const ports: ListPorts = {
    read: async (after, limit) => {
      reads++
      return pageOf(native, { after, limit })
    },
    frame: async () => {
      seen.push(storeList())
      complete.push(conversationsStore.listComplete)
    },
  }
  return { ports, seen, complete, reads: () => reads }
}

beforeEach(() => {
  seedAgentsForTest({ list: [{ id: 'main' }, { id: 'ops' }], defaultId: 'main' })
  seedConversationsForTest({ items: [], activeId: null, selectedAgentId: null, listComplete: true })
})

describe('pages arriving', () => {
  it('draws from the first page, then every row joins below those drawn, groups and counts only growing', async () => {
    const native = nativeList(1_800)
    const whole = [...native].map(toEntry)
    const h = harness(native)
    await loadConversations(h.ports, null, null)
    expect(conversationsStore.items).toHaveLength(FIRST_PAGE)
    expect(conversationsStore.listComplete).toBe(false)
    await conversationsLoaded()

    const final = storeList()
    expect(ids(final)).toEqual(ids(pageOf(native, { limit: native.length }).conversations))
    expect(final).toHaveLength(whole.length)
    expect(conversationsStore.listComplete).toBe(true)
    expect(h.complete.every((c) => !c)).toBe(true)
    // 200, then 500 a page: 4 more pages, joined as 500 (≥ 200), 1,000 (≥ 700), then the rest.
    expect(h.reads()).toBe(1 + Math.ceil((native.length - FIRST_PAGE) / NEXT_PAGE))
    const finalGroups = new Map(groups(final))
    let previous: ConversationEntry[] = []
    for (const list of [...h.seen, final]) {
      expect(ids(list.slice(0, previous.length))).toEqual(ids(previous))
      for (const [key, rows] of groups(list)) {
        if (rows.length > 0) expect(finalGroups.get(key)?.slice(0, rows.length)).toEqual(rows)
      }
      previous = list
    }
  })

  it('resolves only with the whole list when the conversation wanted is not on the first page', async () => {
    const native = nativeList(900)
    const wanted = native[850].id
    await loadConversations(harness(native).ports, wanted, null)
    expect(conversationsStore.items.some((c) => c.id === wanted)).toBe(true)
    expect(conversationsStore.listComplete).toBe(true)
  })

  it('takes a first page read earlier without asking again, and asks when that read failed', async () => {
    const native = nativeList(10)
    const h = harness(native)
    await loadConversations(h.ports, null, Promise.resolve(pageOf(native, { limit: FIRST_PAGE })))
    expect(h.reads()).toBe(0)
    expect(conversationsStore.items).toHaveLength(10)

    await loadConversations(h.ports, null, Promise.reject(new Error('no shell yet')))
    expect(h.reads()).toBe(1)
    expect(conversationsStore.items).toHaveLength(10)
  })

  // Each change is made on the native side as the store makes it (or as another writer does) and,
  // for the page's own changes, through the store, while read `at` is under way: that page answers
  // as the list was before. The list is checked once the load is over.
  it.each([
    {
      what: 'renamed here: the new title stays, the list ends in the stored order',
      at: 1,
      change: async (native: ConversationMeta[]) => {
        Object.assign(native[3], { title: 'Renamed', updated_at_ms: T0 + 1 })
        await renameConversation(native[3].id, 'Renamed')
      },
      check: (list: ConversationEntry[]) => expect(list.find((c) => c.id === 'agent:ops:c00003')?.title).toBe('Renamed'),
    },
    {
      what: 'deleted here: it does not come back with the last page, read before the delete and holding it',
      size: 600,
      at: 1,
      change: async (native: ConversationMeta[], inFlight: ConversationPage) => {
        const [gone] = native.splice(7, 1)
        await removeConversation(gone.id)
        inFlight.conversations.unshift(gone)
      },
      check: (list: ConversationEntry[]) => expect(list.some((c) => c.id === 'agent:main:c00007')).toBe(false),
    },
    {
      what: 'created here: it is in the list once, at its place',
      at: 2,
      change: async (native: ConversationMeta[]) => {
        const made = { ...nativeList(1)[0], id: 'agent:main:new', updated_at_ms: T0 + 5 }
        native.push(made)
        await createConversation((async () => made) as never)
      },
      check: (list: ConversationEntry[]) => {
        expect(list.filter((c) => c.id === 'agent:main:new')).toHaveLength(1)
        expect(list[list.findIndex((c) => !c.pinned)].id).toBe('agent:main:new')
      },
    },
    {
      what: 'moved elsewhere ahead of the pages read (a reply stored): it is not lost',
      at: 2,
      change: async (native: ConversationMeta[]) => {
        native[native.length - 1].updated_at_ms = T0 + 9
      },
      check: (list: ConversationEntry[]) => expect(list[list.findIndex((c) => !c.pinned)].id).toBe('agent:ops:c01299'),
    },
  ])('a conversation $what', async ({ size, at, change, check }) => {
    const native = nativeList(size ?? 1_300)
    const h = harness(native)
    const read = h.ports.read
    let reads = 0
    h.ports.read = async (key, limit) => {
      if (reads++ !== at) return read(key, limit)
      const inFlight = pageOf(native, { after: key, limit })
      await change(native, inFlight)
      return inFlight
    }
    await loadConversations(h.ports, null, null)
    await conversationsLoaded()
    const list = storeList()
    check(list)
    expect(new Set(ids(list)).size).toBe(list.length)
    expect(ids(list)).toEqual(ids(pageOf(native, { limit: native.length }).conversations))
  })
})

// The head of the list asked for before the dashboard (as the sign-in check and the first-run
// screen ask for it) and put in the store when the dashboard is shown, before the chat view's
// load takes the same page and goes on from it.
describe('a first page shown before its load', () => {
  const askEarly = (native: ConversationMeta[]) =>
    prefetchFirstPage((async (_cmd: string, args: { limit: number }) => pageOf(native, args)) as never)

  it.each([
    { what: 'nothing changed meanwhile', change: async () => {}, check: () => {} },
    {
      what: 'renamed here: the new title stays',
      change: async (native: ConversationMeta[]) => {
        Object.assign(native[3], { title: 'Renamed', updated_at_ms: T0 + 1 })
        await renameConversation(native[3].id, 'Renamed')
      },
      check: (list: ConversationEntry[]) => expect(list.find((c) => c.id === 'agent:ops:c00003')?.title).toBe('Renamed'),
    },
    {
      what: 'created here: it is in the list once',
      change: async (native: ConversationMeta[]) => {
        const made = { ...nativeList(1)[0], id: 'agent:main:new', updated_at_ms: T0 + 5 }
        native.push(made)
        await createConversation((async () => made) as never)
      },
      check: (list: ConversationEntry[]) => expect(list.filter((c) => c.id === 'agent:main:new')).toHaveLength(1),
    },
  ])('draws the early page at once and ends with the whole list: $what', async ({ change, check }) => {
    const native = nativeList(900)
    askEarly(native)
    await Promise.resolve()
    await Promise.resolve()
    showArrivedFirstPage()
    expect(ids(storeList())).toEqual(ids(pageOf(native, { limit: FIRST_PAGE }).conversations))
    expect(conversationsStore.listComplete).toBe(false)

    await change(native)
    const h = harness(native)
    const read = h.ports.read
    const firstKeys: (ConversationListKey | null)[] = []
    h.ports.read = (key, limit) => (firstKeys.push(key), read(key, limit))
    await loadConversations(h.ports)
    // The rows drawn stay as they were changed when the load begins…
    check(storeList())
    await conversationsLoaded()
    const list = storeList()
    // …and after the rest of the list is in.
    check(list)
    // The load went on after the early page instead of reading the head again.
    expect(firstKeys[0]).not.toBeNull()
    expect(ids(list)).toEqual(ids(pageOf(native, { limit: native.length }).conversations))
    expect(conversationsStore.listComplete).toBe(true)
  })

  it.each([
    ['the early page has not arrived yet', false],
    ['the store already holds a list', true],
  ])('leaves the store as it is when %s', async (_what, held) => {
    const native = nativeList(300)
    const before = held ? [toEntry(nativeList(1)[0])] : []
    seedConversationsForTest({ items: before })
    if (held) {
      askEarly(native)
      await Promise.resolve()
      await Promise.resolve()
    } else prefetchFirstPage(() => new Promise(() => {}))
    showArrivedFirstPage()
    expect(ids(storeList())).toEqual(ids(before))
    expect(conversationsStore.listComplete).toBe(true)
    takeFirstPage()
  })
})

describe('what reads the whole list', () => {
  it('search and the filters reach rows of the last page, which the first screen never drew', async () => {
    const native = nativeList(1_200)
    await loadConversations(harness(native).ports, null, null)
    expect(searchConversations(conversationsStore.items, 'zebra')).toEqual([])
    await conversationsLoaded()
    const found = searchConversations(storeList(), 'ZEBRA')
    expect(ids(found)).toEqual([native[native.length - 5].id])
    expect(rowsToShow(storeList(), 'archived')).toHaveLength(native.filter((m) => m.archived).length)
  })
})

describe('joining a batch', () => {
  const e = (id: string, updatedAtMs: number, pinned = false) => toEntry({ id, title: id, updated_at_ms: updatedAtMs, created_at_ms: 0, pinned, message_count: 0, archived: false })
  it.each([
    ['rows below the list go after it, unsorted list untouched', [e('a', 9), e('b', 10)], [e('c', 5), e('d', 4)], ['a', 'b', 'c', 'd'], []],
    ['a row above one of the list sorts the whole', [e('a', 9), e('b', 8)], [e('c', 20), e('d', 1)], ['c', 'a', 'b', 'd'], []],
    ['rows in the list or seen before are left out', [e('a', 9)], [e('a', 9), e('gone', 8), e('c', 7)], ['a', 'c'], ['gone']],
    ['nothing new gives the same list', [e('a', 9)], [e('a', 1)], ['a'], []],
  ])('%s', (_, list, rows, expected, seenBefore) => {
    const seen = new Set<string>(seenBefore)
    const joined = joinRows(list, rows, seen)
    expect(ids(joined)).toEqual(expected)
    if (ids(joined).length === list.length) expect(joined).toBe(list)
  })
})
