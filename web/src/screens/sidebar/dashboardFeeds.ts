// What the dashboard runs for the sidebar while it is shown: the pending pairing count and the
// tray's activity island, bound to the shell bridge and the document.
import { onMounted, onUnmounted } from 'vue'
import { commands, gateway, invoke, useBridgeEvent } from '@/bridge'
import { onCountPendingNow, pendingCountTarget } from '@/stores/activity'
import { openFromIsland, useIslandFeed } from './islandFeed'
import { startPendingCount, type PendingCountPorts } from './pendingCount'

export const pendingCountPorts: PendingCountPorts = {
  gatewayUrl: () => invoke('gateway_url'),
  channelsStatus: () => gateway.channelsStatus(),
  pairingList: (channel, accountId) => commands.pairingList(channel, accountId),
  isVisible: () => document.visibilityState !== 'hidden',
  onVisibilityChange(listener) {
    document.addEventListener('visibilitychange', listener)
    return () => document.removeEventListener('visibilitychange', listener)
  },
  onCountNow: onCountPendingNow,
  setInterval: (run, ms) => setInterval(run, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
}

// In the dashboard's setup.
export function useSidebarFeeds(): void {
  let stop: (() => void) | null = null
  onMounted(() => {
    stop = startPendingCount(pendingCountTarget, pendingCountPorts)
  })
  onUnmounted(() => {
    stop?.()
    stop = null
  })
  useIslandFeed((update) => invoke('activity_island_update', { update }))
  useBridgeEvent('activity-island:open', (e) => openFromIsland(e.payload))
}
