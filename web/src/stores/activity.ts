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

export function pendingTotal(): number {
  return Object.values(activityStore.pendingByChannel).reduce((sum, n) => sum + n, 0)
}
