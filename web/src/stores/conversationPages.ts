// The conversation list, loaded a page at a time. The first page (the head of the list: pinned
// first, then the newest) goes into the store at once, and the sidebar draws its first screen
// from it; the rest follows one page per animation frame and joins the list in batches that
// double in size, so that no frame handles more than one page and the sidebar's rules run over
// the whole list only a few times.
//
// How the sidebar's rules hold while pages arrive:
// - Order: pages come in the list's order, so a batch joins below the rows already there; rows
//   drawn never move, and what arrives goes below them, in their group or a group further down.
// - Groups and counts: a group holds the rows that have arrived, in order, and its count grows
//   with each batch until the last page is in. Until then `listComplete` is false and the sidebar
//   does not say that the list or a group is empty.
// - A conversation changed on this page meanwhile keeps its entry (a page read before the change
//   carries the old one), one deleted does not come back with a later page, and one created here
//   is not added twice.
// - A change made elsewhere can move a row from one page to another: every page carries the
//   list's mark, and when a later page's mark differs from the first one's the list is read again
//   whole and replaces what came in pages.
// Filters and search read the store, so they cover every conversation that has arrived.
import { toRaw } from 'vue'
import type { ConversationListKey, ConversationMeta, ConversationPage } from '@/bridge'
import type { Invoke } from '@/bridge/typed'
import {
  compareConversations,
  conversationsStore,
  findConversation,
  setConversationEntries,
  setConversations,
  setListComplete,
  toEntry,
  type ConversationEntry,
} from './conversations'
import { FIRST_PAGE, arrivedFirstPage, takeFirstPage } from './listPrefetch'

export const NEXT_PAGE = 500
// A list that keeps changing under the reader is taken as the last read gives it.
const MAX_READS = 3

export interface ListPorts {
  read(after: ConversationListKey | null, limit: number): Promise<ConversationPage>
  // Resolves once the next frame has been drawn.
  frame(): Promise<void>
}

export function afterNextFrame(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(resolve, 0))
    else setTimeout(resolve, 0)
  })
}

export function listPorts(invoke: Invoke): ListPorts {
  return { read: (after, limit) => invoke('list_conversations_page', { limit, after }), frame: afterNextFrame }
}

// The list with the rows of `rows` that are new to it: not in it and not seen earlier in this
// load (a row seen and gone was deleted meanwhile). `seen` takes the list's ids and the rows'.
// The list keeps its order; it is sorted again only when a row joins above one already there.
export function joinRows(
  list: readonly ConversationEntry[],
  rows: readonly ConversationEntry[],
  seen: Set<string>,
): readonly ConversationEntry[] {
  for (const c of list) seen.add(c.id)
  const fresh = rows.filter((r) => !seen.has(r.id))
  for (const r of fresh) seen.add(r.id)
  if (fresh.length === 0) return list
  const joined = list.concat(fresh)
  for (let i = Math.max(0, list.length - 1); i + 1 < joined.length; i++) {
    if (compareConversations(joined[i], joined[i + 1]) > 0) return joined.sort(compareConversations)
  }
  return joined
}

let generation = 0
let loaded: Promise<void> = Promise.resolve()
// The early page put into the store before its load began (see showArrivedFirstPage).
let shown: ConversationPage | null = null

// When the dashboard is first shown, the head of the list asked for during the first-run
// screen's probe has usually arrived: the sidebar then draws it in its first render, before
// the chat view starts and loads the list (that load takes the same page and goes on from it).
// Only into an empty store: a list already there stays until its own load replaces it.
export function showArrivedFirstPage(): void {
  const page = arrivedFirstPage()
  if (!page || conversationsStore.items.length > 0) return
  setListComplete(false)
  setConversations(page.conversations)
  shown = page
}

// Resolves when the load in progress (if any) has its last page in.
export function conversationsLoaded(): Promise<void> {
  return loaded
}

// Loads the list: resolves once its first page is in the store (and, when `wanted` is not among
// its rows, once the whole list is), while the rest keeps coming. A new load ends an older one.
// Rejects when the first page cannot be read.
export async function loadConversations(
  ports: ListPorts,
  wanted: string | null = null,
  prefetched: Promise<ConversationPage> | null = takeFirstPage(),
): Promise<void> {
  const load = ++generation
  let finish!: () => void
  loaded = new Promise((resolve) => (finish = resolve))
  setListComplete(false)
  const end = () => {
    if (load === generation) setListComplete(true)
    finish()
  }
  let first: ConversationPage
  try {
    first = await firstPage(ports, prefetched)
  } catch (e) {
    end()
    throw e
  }
  if (load !== generation) return finish()
  // The page already shown is not put in again: the rows stay as drawn (or as changed since).
  if (first !== shown) setConversations(first.conversations)
  shown = null
  const rest = readRest(ports, load, first)
    .catch((e) => console.warn('[chat] reading the rest of the conversation list failed', e))
    .finally(end)
  if (wanted && !findConversation(wanted)) await rest
}

async function firstPage(ports: ListPorts, prefetched: Promise<ConversationPage> | null): Promise<ConversationPage> {
  if (prefetched) {
    try {
      return await prefetched
    } catch {
      // asked again below
    }
  }
  return ports.read(null, FIRST_PAGE)
}

async function readRest(ports: ListPorts, load: number, first: ConversationPage): Promise<void> {
  // Rows that were in the list since the load began: one gone from it was deleted meanwhile.
  const seen = new Set(first.conversations.map((m) => m.id))
  let batch: ConversationEntry[] = []
  let next = first.next
  let moved = false
  while (next) {
    await ports.frame()
    if (load !== generation) return
    const page = await ports.read(next, NEXT_PAGE)
    if (load !== generation) return
    moved ||= page.mark !== first.mark
    for (const m of page.conversations) batch.push(toEntry(m))
    next = page.next
    const list = toRaw(conversationsStore.items)
    if (!next || batch.length >= list.length) {
      const joined = joinRows(list, batch, seen)
      if (joined !== list) setConversationEntries(joined)
      batch = []
    }
  }
  if (!moved) return
  const whole = await readWholeList(ports)
  if (load === generation) setConversations(whole)
}

// Every conversation, a page at a time, read again while the pages' marks disagree.
export async function readWholeList(ports: ListPorts): Promise<ConversationMeta[]> {
  let metas: ConversationMeta[] = []
  for (let read = 0; read < MAX_READS; read++) {
    let page = await ports.read(null, NEXT_PAGE)
    const mark = page.mark
    let same = true
    metas = [...page.conversations]
    while (page.next) {
      await ports.frame()
      page = await ports.read(page.next, NEXT_PAGE)
      same &&= page.mark === mark
      metas.push(...page.conversations)
    }
    if (same) return metas
  }
  // A row moved back between pages came twice: the first stands.
  const ids = new Set<string>()
  return metas.filter((m) => !ids.has(m.id) && ids.add(m.id))
}

// The whole list for a reader that replaces the store's (the scheduled-output poller): after the
// load in progress, so that the two do not read at once.
export async function readAllConversations(invoke: Invoke): Promise<ConversationMeta[]> {
  await conversationsLoaded()
  return readWholeList(listPorts(invoke))
}
