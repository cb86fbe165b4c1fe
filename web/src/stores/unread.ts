// Conversations with news the user has not looked at yet (the sidebar's marks), and the
// completion notices already given, so that one finished run or one scheduled output is
// announced once.
import { reactive } from 'vue'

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
