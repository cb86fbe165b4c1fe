// The conversation list every page shares: its entries (pinned first, then the newest), the
// open conversation and the agent a new conversation goes to. The chat view loads and
// refreshes the list; renames, pins, archiving and deletion go through here, each counted by
// `listChanges` so that a read of the list can tell whether a change raced it. The selection is
// kept here: any page opens a conversation with `select(id)`, a new chat with `newChat()`, and
// the chat view follows the store (`selections` counts the choices, `removed` lists the
// conversations deleted, `workspaceAsks` the requests for the workspace beside the chat).
import { reactive, readonly } from 'vue'
import type { ConversationMeta } from '@/bridge'
import { invoke } from '@/bridge'
import { MutationBarrier } from '@/logic/mutationBarrier'
import { agentsStore, defaultAgent } from './agents'
import { openTab } from './nav'
import { clearUnread } from './unread'

export interface ConversationEntry {
  id: string
  title: string
  messageCount: number
  updatedAtMs: number
  agentId: string
  pinned: boolean
  archived: boolean
}

const state = reactive({
  items: [] as ConversationEntry[],
  activeId: null as string | null,
  // The agent a new conversation goes to; the open conversation's agent while one is open.
  selectedAgentId: null as string | null,
  // False while the list is still coming in a page at a time (conversationPages.ts): what the
  // list lacks then may only not have arrived yet.
  listComplete: true,
  // One more for every choice of the open conversation (also of the one already open), a new
  // chat included: the chat view opens what `activeId` names then.
  selections: 0,
  // The conversations deleted since the page started, in order: the chat view lets their runs,
  // drafts and queues go.
  removed: [] as string[],
  // One more for every request to show the workspace beside the chat.
  workspaceAsks: 0,
})

export const conversationsStore = readonly(state)

export const listChanges = new MutationBarrier()

// The agent named by a conversation id "agent:<agent>:…", else `fallback`.
export function agentOfId(id: string, fallback: string): string {
  if (!id.startsWith('agent:')) return fallback
  const agent = id.split(':')[1]
  return agent ? agent : fallback
}

export function toEntry(m: ConversationMeta): ConversationEntry {
  return {
    id: m.id,
    title: m.title,
    messageCount: m.message_count ?? 0,
    updatedAtMs: m.updated_at_ms ?? 0,
    agentId: agentOfId(m.id, agentsStore.defaultId),
    pinned: m.pinned === true,
    archived: m.archived === true,
  }
}

// Pinned first, then the most recently updated.
export function compareConversations(a: ConversationEntry, b: ConversationEntry): number {
  return Number(b.pinned) - Number(a.pinned) || (b.updatedAtMs ?? 0) - (a.updatedAtMs ?? 0)
}

export function sortConversations(list: ConversationEntry[]): void {
  list.sort(compareConversations)
}

export function setConversations(metas: readonly ConversationMeta[]): void {
  const list = metas.map(toEntry)
  sortConversations(list)
  state.items = list
}

// The list as it comes in a page at a time (conversationPages.ts): false until its last page is in.
export function setListComplete(complete: boolean): void {
  state.listComplete = complete
}

// The list with the rows of a page joined to it, in the list's order.
export function setConversationEntries(list: readonly ConversationEntry[]): void {
  state.items = list as ConversationEntry[]
}

export function findConversation(id: string): Readonly<ConversationEntry> | undefined {
  return conversationsStore.items.find((c) => c.id === id)
}

// Changes an entry by putting a changed copy in its place: the sidebar's list depends on the
// list's elements, not on each field of 10,000 entries.
export function patchConversation(id: string, patch: (e: ConversationEntry) => Partial<ConversationEntry>): void {
  const list = state.items
  const at = list.findIndex((c) => c.id === id)
  if (at >= 0) list[at] = { ...list[at], ...patch(list[at]) }
}

// The agent a new conversation goes to: the chosen one, else the default.
export function agentForNewChat(): string {
  return state.selectedAgentId || defaultAgent()
}

// The open conversation becomes `id` (none: a new chat), the tab left as it is: the chat's own
// choices. An opened conversation's agent becomes the chosen one; a new chat goes to the chosen
// agent, else the default one.
export function showConversation(id: string | null): void {
  if (id) clearUnread(id)
  state.activeId = id
  const entry = id ? findConversation(id) : undefined
  if (entry) state.selectedAgentId = entry.agentId
  else if (!id) state.selectedAgentId = state.selectedAgentId || defaultAgent()
  state.selections++
}

// No conversation open (the chat starting or ending); not a choice the chat follows.
export function clearSelection(): void {
  state.activeId = null
}

// The default agent becomes the one a new conversation goes to (with `onlyIfNone`, only when
// none is chosen).
export function chooseDefaultAgent(onlyIfNone = false): void {
  if (onlyIfNone && state.selectedAgentId) return
  state.selectedAgentId = defaultAgent()
}

// A conversation the chat made for a message to a new chat: first in the list and open (the
// chat already shows it), its agent the chosen one.
export function addCreatedConversation(meta: ConversationMeta): ConversationEntry {
  const entry = toEntry(meta)
  state.items = [entry, ...state.items.filter((c) => c.id !== entry.id)]
  sortConversations(state.items)
  state.activeId = entry.id
  state.selectedAgentId = entry.agentId
  return entry
}

// Opens a conversation in the chat, from any page.
export function select(id: string): void {
  openTab('chat')
  showConversation(id)
}

// An empty chat for the chosen agent.
export function newChat(): void {
  openTab('chat')
  showConversation(null)
}

// The chat with the workspace of its agent open beside it.
export function openWorkspace(): void {
  openTab('chat')
  state.workspaceAsks++
}

// The agent a new conversation goes to; an open conversation closes for it.
export function selectAgent(agentId: string): void {
  state.selectedAgentId = agentId
  if (state.activeId) showConversation(null)
}

// A deleted conversation: the open one moves on to another of the same agent, else none is open.
function forget(id: string): void {
  if (state.activeId === id) {
    const next = state.items.find((c) => c.agentId === state.selectedAgentId)
    if (next) showConversation(next.id)
    else state.activeId = null
  }
  state.removed.push(id)
}

// A change of the list: made on the native side first, then here. A refused change leaves the
// list as it was.
async function changeList(what: string, change: () => Promise<unknown>, apply: () => void): Promise<void> {
  try {
    await listChanges.run(change)
  } catch (e) {
    console.warn(`[chat] ${what} failed`, e)
    return
  }
  apply()
}

export function renameConversation(id: string, title: string): Promise<void> {
  return changeList('rename', () => invoke('rename_conversation', { id, title }), () => patchConversation(id, () => ({ title })))
}

export function pinConversation(id: string, pinned: boolean): Promise<void> {
  return changeList('pin', () => invoke('pin_conversation', { id, pinned }), () => {
    patchConversation(id, () => ({ pinned }))
    sortConversations(state.items)
  })
}

export function archiveConversation(id: string, archived: boolean): Promise<void> {
  return changeList('archive', () => invoke('archive_conversation', { id, archived }), () => patchConversation(id, () => ({ archived })))
}

export function removeConversation(id: string): Promise<void> {
  return changeList('delete', () => invoke('delete_conversation', { id }), () => {
    clearUnread(id)
    state.items = state.items.filter((c) => c.id !== id)
    forget(id)
  })
}

// Tests start from the state they need.
export function seedConversationsForTest(patch: Partial<typeof state>): void {
  Object.assign(state, patch)
}
