// The Config file page: the gateway's configuration file (where it is, whether it is healthy),
// the review that gives agents stuck on "minimal" tool permissions their tools back
// (`review`, toolReviewModel.ts), and the editor of the raw configuration with its
// confirmations. The page draws `state`, `review` and `editor`; everything outside the page comes
// through `ConfigFilePorts`.
//
// The editor sends the text as a patch on the configuration loaded when Edit was pressed (its
// hash is the write's base, so a configuration changed meanwhile is refused rather than
// overwritten). Bad input never loses the user's text: invalid JSON, a refusal and a declined
// confirmation all leave the editor open as it was. When the page loads a changed file while the
// editor is open (Refresh, a repair), the text stays: Save waits until the user chooses to save
// it onto the file now loaded or copies it out. Saved onto the file now loaded, only the text's own
// edits (against the configuration Edit was pressed on) are written there, so that what changed
// in the file meanwhile stays; where the file changed a value the text changed too, the page asks
// first, naming the paths, and then writes the text's values there. The checks of any save follow.
import { computed, reactive, shallowRef } from 'vue'
import type { ConfigGetReply } from '@/bridge/gatewayMethodMap'
import { GatewayExposureError, configFailureText, guardedPatch } from '@/config/guardedWrite'
import { createConfigLoader } from '@/config/loader'
import type { ConfigPorts } from '@/config/ports'
import { planRawPatch } from '@/config/rawPatch'
import { lastWrittenOf, sourceConfigOf } from '@/config/reply'
import type { TextKey } from '@/i18n'
import { failureMessage } from '@/logic/gwerr'
import { createToolReview } from './toolReviewModel'

// After a save the gateway restarts: the editor closes and the page loads again this much later.
export const SAVE_SETTLE_MS = 1500

export interface ConfigFilePorts extends ConfigPorts {
  // Opens the configuration file with the desktop's application for it.
  openPath(path: string): Promise<unknown>
}

// A text the page shows: one of ours (with the parser's words after it), or one as it came.
export type Note = { key: TextKey; detail?: string } | { text: string }

export type Confirmation =
  | { kind: 'conflict'; paths: string[] }
  | { kind: 'remove'; ids: string[] }
  | { kind: 'exposure'; bind: string; authMode: string }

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
  // The agents it removes: asked about after the conflicts.
  removed: string[]
}

export function createConfigFile(ports: ConfigFilePorts) {
  const loader = createConfigLoader(ports)
  const state = loader.state
  const review = createToolReview(ports, loader)
  const editor = reactive<EditorState>({ open: false, text: '', error: null, saving: false, confirm: null })
  // What Edit was pressed on: the configuration the editor's text is written on (its agents are
  // the ones a save may remove), or, once the file changed, the one the text's edits are read
  // against.
  const editBase = shallowRef<ConfigGetReply | null>(null)
  let pending: PendingWrite | null = null
  let disposed = false

  const lastWritten = computed(() => lastWrittenOf(state.reply))

  // On showing the page and on Refresh.
  async function load(): Promise<void> {
    review.reset()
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
    await plan(base)
  }

  // The text's write on `base` (its edits since `start`, when given), asked about first where it
  // needs the user's word.
  async function plan(base: ConfigGetReply, start?: ConfigGetReply): Promise<void> {
    const plan = planRawPatch(editor.text, base, start)
    if (!plan.ok) {
      editor.error = plan.reason === 'invalid-json' ? { key: 'config.invalidJson', detail: plan.detail } : { text: plan.detail }
      return
    }
    editor.error = null
    pending = { base, raw: plan.raw, replacePaths: plan.replacePaths, removed: plan.removed }
    if (plan.conflicts.length > 0) {
      editor.confirm = { kind: 'conflict', paths: plan.conflicts }
      return
    }
    await removeOrSend()
  }

  async function removeOrSend(): Promise<void> {
    if (pending && pending.removed.length > 0) {
      editor.confirm = { kind: 'remove', ids: pending.removed }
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

  // The text's edits saved onto the configuration loaded now: its agents are the ones a save may
  // remove, and its hash the write's base. The text itself is not touched, nor what it was
  // started on: a save that fails leaves the text's edits to be read against that again.
  async function saveOnCurrent(): Promise<void> {
    const current = state.reply
    const start = editBase.value
    if (!fileChanged.value || !current || !start || editor.confirm) return
    if (editor.text.trim() === '') return
    await plan(current, start)
  }

  // "Save anyway" goes on to the agents removed, if any; "Remove anyway" sends the write with the
  // agents' list replaced; "Expose anyway" sends the same write again without the exposure check.
  async function accept(): Promise<void> {
    const confirmation = editor.confirm
    if (!confirmation) return
    editor.confirm = null
    if (confirmation.kind === 'conflict') await removeOrSend()
    else await send(confirmation.kind === 'exposure')
  }

  function decline(): void {
    editor.confirm = null
    pending = null
  }

  function dispose(): void {
    disposed = true
    review.dispose()
    loader.dispose()
  }

  return {
    state,
    status: loader.status,
    review,
    editor,
    lastWritten,
    canSave,
    fileChanged,
    load,
    openFile,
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
