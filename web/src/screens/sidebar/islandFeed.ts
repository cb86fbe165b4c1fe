// The tray's activity island: the dashboard tells it how many conversations are running and
// how many pairing requests wait, and answers when the user picks one of its two items.
import { onMounted, watch } from 'vue'
import { activityStore, pendingTotal } from '@/stores/activity'
import { select } from '@/stores/conversations'
import { t } from '@/i18n'
import { localeStore } from '@/stores/locale'
import { openPairingRequests, openTab } from '@/stores/nav'

export interface IslandUpdate {
  running: number
  pending: number
  tooltip: string
  runningLabel: string
  pendingLabel: string
}

export function islandUpdate(running: number, pending: number, runningText: string, pendingText: string): IslandUpdate {
  const parts = ['Velmora']
  if (running > 0) parts.push(`运行中 ${running}`)
  if (pending > 0) parts.push(`待处理 ${pending}`)
  return {
    running,
    pending,
    tooltip: parts.join(' · '),
    runningLabel: `${runningText} (${running})`,
    pendingLabel: `${pendingText} (${pending})`,
  }
}

export type IslandSend = (update: IslandUpdate) => Promise<unknown>

function currentUpdate(): IslandUpdate {
  return islandUpdate(activityStore.runningIds.size, pendingTotal(), t('sidebar.filterRunning'), t('sidebar.filterPending'))
}

// In a component's setup: sends the numbers once the component is drawn and again, after the
// page has updated, whenever the running count, the pending sum or the language changes. The
// island is decoration: a failed send is dropped.
export function useIslandFeed(send: IslandSend): void {
  const push = () => {
    try {
      send(currentUpdate()).catch(() => undefined)
    } catch {
      // nothing to do: the island keeps its last numbers
    }
  }
  onMounted(push)
  watch(() => `${activityStore.runningIds.size}|${pendingTotal()}|${localeStore.locale}`, push, { flush: 'post' })
}

// The user picked an island item: "pending" opens the pairing requests; "running" shows the
// chat and opens the running conversation when there is exactly one.
export function openFromIsland(which: 'running' | 'pending'): void {
  if (which === 'pending') {
    openPairingRequests()
    return
  }
  if (which !== 'running') return
  if (activityStore.runningIds.size === 1) {
    const [id] = activityStore.runningIds
    select(id)
  } else openTab('chat')
}
