// What is going on in the background, as the sidebar and the tray's activity island count it:
// the conversations whose reply is running, and the channel pairing requests waiting for
// approval.
import { reactive } from 'vue'

export const activityStore = reactive({
  runningIds: new Set<string>(),
  // Per channel; `stale` when the last count could not read every account.
  pendingByChannel: {} as Record<string, number>,
  stale: false,
})

// The conversations whose reply runs now (the chat's runs).
export function setRunning(ids: ReadonlySet<string>): void {
  activityStore.runningIds = new Set(ids)
}

export function pendingTotal(): number {
  return Object.values(activityStore.pendingByChannel).reduce((sum, n) => sum + n, 0)
}

// "Count now": a page that changed what the pending count counts (it approved a request or
// removed an authorized sender) asks the running count for a count at once. The count lets only
// its newest answer write, so an extra count is harmless; with no count running nothing happens.
const countNowListeners = new Set<() => void>()

export function countPendingNow(): void {
  for (const listener of [...countNowListeners]) listener()
}

// The running count listens here; answers the function that stops it (calling it twice is
// harmless).
export function onCountPendingNow(listener: () => void): () => void {
  const entry = () => listener()
  countNowListeners.add(entry)
  return () => {
    countNowListeners.delete(entry)
  }
}
