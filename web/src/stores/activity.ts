// What is going on in the background, as the sidebar and the tray's activity island count it:
// the conversations whose reply is running, and the channel pairing requests waiting for
// approval.
import { reactive, readonly } from 'vue'

const state = reactive({
  runningIds: new Set<string>(),
  // Per channel; `stale` when the last count could not read every account.
  pendingByChannel: {} as Record<string, number>,
  stale: false,
})

export const activityStore = readonly(state)

// The conversations whose reply runs now (the chat's runs).
export function setRunning(ids: ReadonlySet<string>): void {
  state.runningIds = new Set(ids)
}

// A pending count: the requests per channel, and whether some channel could not be read (it
// keeps its last count then).
export function setPendingCounts(byChannel: Readonly<Record<string, number>>, stale: boolean): void {
  state.pendingByChannel = { ...byChannel }
  state.stale = stale
}

// What the sidebar's pending count reads and writes.
export const pendingCountTarget = {
  get pendingByChannel(): Readonly<Record<string, number>> {
    return state.pendingByChannel
  },
  setPending: setPendingCounts,
}

export function pendingTotal(): number {
  return Object.values(state.pendingByChannel).reduce((sum, n) => sum + n, 0)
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
