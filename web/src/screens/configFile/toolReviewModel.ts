// The review on the Config file page of the agents stuck on "minimal" tool permissions: which of
// them the user ticked (nothing at first, in the order ticked), the repair that gives them their
// "full" profile back (config/toolRepair.ts), and what came of it. The configuration it reviews is
// the page's (`loader`); a repair shows the configuration it read back there.
import { computed, reactive, readonly } from 'vue'
import type { ConfigLoader } from '@/config/loader'
import type { ConfigPorts } from '@/config/ports'
import { repairToolProfiles } from '@/config/toolRepair'
import type { TextKey } from '@/i18n'

export interface ReviewState {
  open: boolean
  // Candidate ids, in the order they were ticked.
  selected: string[]
  repairing: boolean
  message: TextKey | null
}

export function createToolReview(ports: ConfigPorts, loader: ConfigLoader) {
  const state = reactive<ReviewState>({ open: false, selected: [], repairing: false, message: null })
  let disposed = false

  const candidates = computed(() => loader.state.report?.candidates ?? [])
  const allSelected = computed(
    () => candidates.value.length > 0 && candidates.value.every((c) => state.selected.includes(c.id)),
  )

  // Closed, nothing ticked and nothing said: on showing the page and on Refresh.
  function reset(): void {
    state.open = false
    state.selected = []
    state.message = null
  }

  function openReview(): void {
    if (loader.state.report?.status !== 'pending') return
    state.open = true
    state.selected = []
    state.message = null
  }

  function toggle(id: string, on: boolean): void {
    if (state.repairing) return
    const others = state.selected.filter((s) => s !== id)
    state.selected = on && candidates.value.some((c) => c.id === id) ? [...others, id] : others
  }

  function selectAll(on: boolean): void {
    if (state.repairing) return
    state.selected = on ? candidates.value.map((c) => c.id) : []
  }

  function cancelReview(): void {
    if (!state.repairing) reset()
  }

  async function repair(): Promise<void> {
    const shown = loader.state.report
    if (state.repairing || state.selected.length === 0 || !shown) return
    state.repairing = true
    state.message = null
    try {
      const outcome = await repairToolProfiles(ports, shown, [...state.selected])
      if (disposed) return
      if (outcome.kind === 'failed') {
        state.message = 'config.agentToolRepairFailed'
        return
      }
      loader.show(outcome.reply, outcome.report)
      const pendingNow = outcome.report?.status === 'pending'
      if (outcome.kind === 'repaired') {
        reset()
      } else if (outcome.kind === 'changed') {
        state.open = pendingNow
        state.selected = []
        state.message = 'config.agentToolConfigChanged'
      } else {
        state.open = pendingNow
        state.selected = state.selected.filter((id) => candidates.value.some((c) => c.id === id))
        state.message = 'config.agentToolVerificationFailed'
      }
    } finally {
      state.repairing = false
    }
  }

  return {
    state: readonly(state),
    candidates,
    allSelected,
    reset,
    openReview,
    toggle,
    selectAll,
    cancelReview,
    repair,
    dispose: () => {
      disposed = true
    },
  }
}

export type ToolReview = ReturnType<typeof createToolReview>
