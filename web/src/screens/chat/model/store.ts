// What the chat view shares with the sidebar and the rest of the dashboard. The chat view
// (controller.ts) is the only writer of the sidebar store; the sidebar reads it and calls the
// actions. The unread store is written by the chat view and read by the sidebar's marks.
import { reactive } from 'vue'
import type { GatewayAgent } from '@/logic/agents'
import type { ListedConversation } from '@/screens/sidebar/rules'

// A conversation of the list, as the chat view keeps it.
export interface ConversationEntry extends ListedConversation {
  messageCount: number
  updatedAtMs: number
  agentId: string
  pinned: boolean
  archived: boolean
}

// The chat view's operations the sidebar calls; none while the chat view is not there.
export interface ChatActions {
  select(id: string): void
  newChat(): void
  rename(id: string, title: string): Promise<void>
  remove(id: string): Promise<void>
  pin(id: string, pinned: boolean): Promise<void>
  archive(id: string, archived: boolean): Promise<void>
  selectAgent(agentId: string): void
  openWorkspace(): void
}

export const sidebarStore = reactive({
  agents: [] as GatewayAgent[],
  conversations: [] as ConversationEntry[],
  defaultAgentId: 'main',
  selectedAgentId: null as string | null,
  activeId: null as string | null,
  version: '',
  runningIds: new Set<string>(),
  actions: null as ChatActions | null,
})

export const unreadStore = reactive({
  conversationIds: [] as string[],
  // Event keys already notified, oldest first, at most NOTIFIED_KEYS_MAX.
  notifiedKeys: [] as string[],
})

export const NOTIFIED_KEYS_MAX = 512

export function markUnread(id: string): void {
  if (!unreadStore.conversationIds.includes(id)) unreadStore.conversationIds.push(id)
}

export function clearUnread(id: string): void {
  const at = unreadStore.conversationIds.indexOf(id)
  if (at >= 0) unreadStore.conversationIds.splice(at, 1)
}

// Records a notification key; false when it was already known.
export function notifyOnce(key: string): boolean {
  if (unreadStore.notifiedKeys.includes(key)) return false
  unreadStore.notifiedKeys.push(key)
  while (unreadStore.notifiedKeys.length > NOTIFIED_KEYS_MAX) unreadStore.notifiedKeys.shift()
  return true
}

// Channel pairing requests waiting for approval, per channel; `stale` when the last count
// could not read every account.
export const activityStore = reactive({
  pendingByChannel: {} as Record<string, number>,
  stale: false,
})

export function pendingTotal(): number {
  return Object.values(activityStore.pendingByChannel).reduce((sum, n) => sum + n, 0)
}
