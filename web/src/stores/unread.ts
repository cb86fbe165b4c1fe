// Conversations with news the user has not looked at yet (the sidebar's marks), and the
// completion notices already given, so that one finished run or one scheduled output is
// announced once.
import { reactive, readonly } from 'vue'

const state = reactive({
  conversationIds: [] as string[],
  // Event keys already notified, oldest first, at most NOTIFIED_KEYS_MAX.
  notifiedKeys: [] as string[],
})

export const unreadStore = readonly(state)

export const NOTIFIED_KEYS_MAX = 512

export function markUnread(id: string): void {
  if (!state.conversationIds.includes(id)) state.conversationIds.push(id)
}

export function clearUnread(id: string): void {
  const at = state.conversationIds.indexOf(id)
  if (at >= 0) state.conversationIds.splice(at, 1)
}

// Records a notification key; false when it was already known.
export function notifyOnce(key: string): boolean {
  if (state.notifiedKeys.includes(key)) return false
  state.notifiedKeys.push(key)
  while (state.notifiedKeys.length > NOTIFIED_KEYS_MAX) state.notifiedKeys.shift()
  return true
}

// Tests start from the state they need.
export function seedUnreadForTest(patch: Partial<typeof state>): void {
  Object.assign(state, patch)
}
