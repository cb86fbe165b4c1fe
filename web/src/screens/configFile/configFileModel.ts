// The Config file page: the gateway's configuration file (where it is, whether it is healthy),
// the review that gives agents stuck on "minimal" tool permissions their tools back, and the
// editor of the raw configuration. The page draws `state`, `review` and `editor`; everything
// outside the page comes through `ConfigFilePorts`.
//
// The editor sends the text as a patch on the configuration loaded when Edit was pressed (its
// hash is the write's base, so a configuration changed meanwhile is refused rather than
// overwritten). Bad input never loses the user's text: invalid JSON, a refusal and a declined
// confirmation all leave the editor open as it was. When the page loads a changed file while the
// editor is open (Refresh, a repair), the text stays: Save waits until the user chooses to save
// it onto the file now loaded (with the checks of any save) or copies it out.
import { computed, reactive, shallowRef } from 'vue'
import type { ConfigGetReply } from '@/bridge/gatewayMethodMap'
import { GatewayExposureError, configFailureText, guardedPatch } from '@/config/guardedWrite'
import { createConfigLoader } from '@/config/loader'
import type { ConfigPorts } from '@/config/ports'
import { planRawPatch } from '@/config/rawPatch'
import { lastWrittenOf, sourceConfigOf } from '@/config/reply'
import { repairToolProfiles } from '@/config/toolRepair'
import type { TextKey } from '@/i18n'
import { failureMessage } from '@/logic/gwerr'
import { parseTimestamp } from '@/logic/timestamps'

// After a save the gateway restarts: the editor closes and the page loads again this much later.
export const SAVE_SETTLE_MS = 1500

export interface ConfigFilePorts extends ConfigPorts {
  // Opens the configuration file with the desktop's application for it.
  openPath(path: string): Promise<unknown>
}

// A text the page shows: one of ours (with the parser's words after it), or one as it came.
export type Note = { key: TextKey; detail?: string } | { text: string }

export type Confirmation = { kind: 'remove'; ids: string[] } | { kind: 'exposure'; bind: string; authMode: string }

export interface ReviewState {
  open: boolean
  // Candidate ids, in the order they were ticked.
  selected: string[]
  repairing: boolean
  message: TextKey | null
}

export interface EditorState {
  open: boolean
  text: string
  error: Note | null
  // From the press of Save until the editor closes (the write, then the gateway's restart).
  saving: boolean
  confirm: Confirmation | null
}

// The write a confirmation sends once the user agrees.
interface PendingWrite {
  base: ConfigGetReply
  raw: string
  replacePaths: string[]
}

const DAY_FIRST = new Intl.DateTimeFormat('en-GB', {
  day: '2-digit',
  month: '2-digit',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
})

// A time as day/month/year and hours:minutes (local time); a text that is no time as it stands.
export function dayFirst(text: string): string {
  const time = parseTimestamp(text)
  return time === null ? text : DAY_FIRST.format(time)
}

export function createConfigFile(ports: ConfigFilePorts) {
  const loader = createConfigLoader(ports)
  const state = loader.state
  const review = reactive<ReviewState>({ open: false, selected: [], repairing: false, message: null })
  const editor = reactive<EditorState>({ open: false, text: '', error: null, saving: false, confirm: null })
  // What Edit was pressed on: the configuration the editor's text is written on (its agents are
  // the ones a save may remove).
  const editBase = shallowRef<ConfigGetReply | null>(null)
  let pending: PendingWrite | null = null
  let disposed = false

  const candidates = computed(() => state.report?.candidates ?? [])
  const allSelected = computed(
    () => candidates.value.length > 0 && candidates.value.every((c) => review.selected.includes(c.id)),
  )
  const lastWritten = computed(() => lastWrittenOf(state.reply))

  function resetReview(): void {
    review.open = false
    review.selected = []
    review.message = null
  }

  // On showing the page and on Refresh.
  async function load(): Promise<void> {
    resetReview()
    await loader.load()
  }

  async function openFile(): Promise<void> {
    const path = state.reply?.path
    if (!path) return
    try {
      await ports.openPath(path)
    } catch {
      // nothing to show: the path stays on the card for the user to open by hand
    }
  }

  // ---- the review -----------------------------------------------------------------------------

  function openReview(): void {
    if (state.report?.status !== 'pending') return
    review.open = true
    review.selected = []
    review.message = null
  }

  function toggle(id: string, on: boolean): void {
    if (review.repairing) return
    const others = review.selected.filter((s) => s !== id)
    review.selected = on && candidates.value.some((c) => c.id === id) ? [...others, id] : others
  }

  function selectAll(on: boolean): void {
    if (review.repairing) return
    review.selected = on ? candidates.value.map((c) => c.id) : []
  }

  function cancelReview(): void {
    if (!review.repairing) resetReview()
  }

  async function repair(): Promise<void> {
    const shown = state.report
    if (review.repairing || review.selected.length === 0 || !shown) return
    review.repairing = true
    review.message = null
    try {
      const outcome = await repairToolProfiles(ports, shown, [...review.selected])
      if (disposed) return
      if (outcome.kind === 'failed') {
        review.message = 'config.agentToolRepairFailed'
        return
      }
      loader.show(outcome.reply, outcome.report)
      const pendingNow = outcome.report?.status === 'pending'
      if (outcome.kind === 'repaired') {
        resetReview()
      } else if (outcome.kind === 'changed') {
        review.open = pendingNow
        review.selected = []
        review.message = 'config.agentToolConfigChanged'
      } else {
        review.open = pendingNow
        review.selected = review.selected.filter((id) => candidates.value.some((c) => c.id === id))
        review.message = 'config.agentToolVerificationFailed'
      }
    } finally {
      review.repairing = false
    }
  }

  // ---- the raw editor -------------------------------------------------------------------------

  function edit(): void {
    const reply = state.reply
    if (!reply || editor.open) return
    editBase.value = reply
    editor.confirm = null
    editor.saving = false
    pending = null
    try {
      editor.text = JSON.stringify(sourceConfigOf(reply), null, 2)
      editor.error = null
    } catch (e) {
      editor.text = ''
      editor.error = { text: failureMessage(e) }
    }
    editor.open = true
  }

  // The page has loaded a configuration other than the one the text was started on: a save on
  // the old hash would only be refused as stale.
  const fileChanged = computed(() => {
    const base = editBase.value
    const shown = state.reply
    return editor.open && !editor.saving && base !== null && shown !== null && shown.hash !== base.hash
  })

  function cancelEdit(): void {
    if (editor.saving) return
    editor.open = false
    editor.text = ''
    editor.error = null
    editor.confirm = null
    pending = null
    editBase.value = null
  }

  const canSave = computed(
    () => editor.open && !editor.saving && !editor.confirm && !fileChanged.value && editor.text.trim() !== '',
  )

  async function save(): Promise<void> {
    const base = editBase.value
    if (!canSave.value || !base) return
    const plan = planRawPatch(editor.text, base)
    if (!plan.ok) {
      editor.error = plan.reason === 'invalid-json' ? { key: 'config.invalidJson', detail: plan.detail } : { text: plan.detail }
      return
    }
    editor.error = null
    pending = { base, raw: plan.raw, replacePaths: plan.replacePaths }
    if (plan.removed.length > 0) {
      editor.confirm = { kind: 'remove', ids: plan.removed }
      return
    }
    await send(false)
  }

  async function send(allowGatewayExposure: boolean): Promise<void> {
    const write = pending
    if (!write || editor.saving) return
    editor.saving = true
    try {
      await guardedPatch(ports, write.raw, write.base, { replacePaths: write.replacePaths, allowGatewayExposure })
    } catch (e) {
      editor.saving = false
      if (disposed) return
      if (e instanceof GatewayExposureError) editor.confirm = { kind: 'exposure', bind: e.bind, authMode: e.authMode }
      else editor.error = { text: configFailureText(e) }
      return
    }
    pending = null
    await ports.sleep(SAVE_SETTLE_MS)
    if (disposed) return
    editor.saving = false
    cancelEdit()
    await load()
  }

  // The text as it stands, saved onto the configuration loaded now: its agents are the ones a save
  // may remove, and its hash the write's base. The text itself is not touched.
  async function saveOnCurrent(): Promise<void> {
    const reply = state.reply
    if (!fileChanged.value || !reply || editor.confirm) return
    try {
      sourceConfigOf(reply)
    } catch (e) {
      editor.error = { text: failureMessage(e) }
      return
    }
    editBase.value = reply
    await save()
  }

  // "Remove anyway" sends the write with the agents' list replaced; "Expose anyway" sends the
  // same write again without the exposure check.
  async function accept(): Promise<void> {
    const confirmation = editor.confirm
    if (!confirmation) return
    editor.confirm = null
    await send(confirmation.kind === 'exposure')
  }

  function decline(): void {
    editor.confirm = null
    pending = null
  }

  function dispose(): void {
    disposed = true
    loader.dispose()
  }

  return {
    state,
    status: loader.status,
    review,
    editor,
    candidates,
    allSelected,
    lastWritten,
    canSave,
    fileChanged,
    load,
    openFile,
    openReview,
    toggle,
    selectAll,
    cancelReview,
    repair,
    edit,
    cancelEdit,
    save,
    saveOnCurrent,
    accept,
    decline,
    dispose,
  }
}

export type ConfigFile = ReturnType<typeof createConfigFile>
