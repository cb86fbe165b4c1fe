// The message box at the foot of the chat: the text with its send keys and the texts sent
// earlier, the attachments from the file dialog, from files dropped on the window and from
// pasted images, the notice under the box, and the send, queue or stop button. ChatComposer.vue
// draws it and keeps the text box itself (its height, the caret, the focus); everything else
// comes through `ComposerModelPorts`.
//
// The text and the attachments live in `draft`, which the chat view swaps per conversation; the
// composer changes its fields in place.
import { computed, effectScope, ref, watch } from 'vue'
import type { EventPayload, PickedChatFile } from '@/bridge'
import { gatewayMethods } from '@/bridge/gateway'
import { t } from '@/i18n'
import { Newest } from '@/logic/newest'
import { imageDataUrl } from '@/markdown/images'
import { loadPreferences, preferencesStore } from '@/stores/preferences'
import { entryField, entryText, type Attachment } from './attachments'
import { historyOf, recordHistory } from './history'
import { imageCapability, type ImageCapability } from './imageCapability'
import { ingestPasted, ingestRecords, type IngestTarget } from './ingest'
import { enterAction, recallStep, sendModifier, type Caret } from './keys'
import type { ComposerDraft, ComposerPorts } from './ports'

export const NOTICE_MS = 4000

// What the chat view says about the composer (its props, read as they change).
export interface ComposerInputs {
  // "macos" sends with Cmd+Enter, every other platform with Ctrl+Enter.
  readonly platform: string
  readonly conversationId: string | null
  // While the chat view answers a request itself: nothing can be typed, attached or sent.
  readonly disabled: boolean
  // The conversation has a reply running.
  readonly streaming: boolean
  readonly placeholder: string
  // The open conversation's agent, named by the placeholder when the chat view gives none.
  readonly agentName: string
  // A notice of the chat view's (a message that came back), under the composer's own.
  readonly notice: string
}

export interface TextBoxChange {
  // The caret goes to the end of the text.
  caret?: boolean
  // The box takes the focus first.
  focus?: boolean
}

export interface ComposerModelPorts extends ComposerPorts {
  inputs: ComposerInputs
  draft: ComposerDraft
  // The message leaves the box for the chat view.
  send(text: string, attachments: unknown[]): void
  // The text was changed here: the box fits itself to it once drawn.
  textChanged(change?: TextBoxChange): void
}

export function createComposer(ports: ComposerModelPorts) {
  const { inputs, draft } = ports
  const scope = effectScope()

  // ---- the notice -----------------------------------------------------------------------------

  const ownNotice = ref('')
  let noticeTimer: ReturnType<typeof setTimeout> | undefined
  function showNotice(text: string): void {
    clearTimeout(noticeTimer)
    ownNotice.value = text
    if (text !== '') noticeTimer = setTimeout(() => (ownNotice.value = ''), NOTICE_MS)
  }
  const notice = computed(() => ownNotice.value || inputs.notice)

  // ---- text, keys and history -----------------------------------------------------------------

  // Read when the composer appears and whenever the focus comes back to it.
  loadPreferences()
  const enterToSend = computed(() => preferencesStore.enterToSend)
  // The history entry shown (-1: not browsing) and the text that was in the box before.
  const position = ref(-1)
  let keptText = ''

  const hasContent = computed(() => draft.text.trim() !== '' || draft.attachments.length > 0)
  const canSend = computed(() => !inputs.disabled && hasContent.value)
  const showStop = computed(() => inputs.streaming && !hasContent.value)
  const sendLabel = computed(() => (inputs.streaming ? t('composer.queueLabel') : t('composer.sendLabel')))
  const shownPlaceholder = computed(() => {
    if (inputs.disabled) return t('composer.waitingPh')
    if (inputs.streaming) return t('composer.queuePh')
    if (inputs.placeholder) return inputs.placeholder
    return inputs.agentName ? t('composer.messagePh', { name: inputs.agentName }) : t('composer.messageLabel')
  })
  const hint = computed(() =>
    enterToSend.value ? t('composer.sendHintEnter') : t('composer.sendHint', { key: sendModifier(inputs.platform) }),
  )

  function leaveBrowsing(): void {
    position.value = -1
    keptText = ''
  }

  function send(): void {
    if (!canSend.value) return
    const text = draft.text.trim()
    const attachments = [...draft.attachments]
    if (inputs.conversationId) recordHistory(inputs.conversationId, text)
    draft.text = ''
    draft.attachments = []
    showNotice('')
    leaveBrowsing()
    ports.send(text, attachments)
    ports.textChanged()
  }

  function recall(step: number, history: readonly string[]): void {
    if (position.value < 0) keptText = draft.text
    draft.text = step < 0 ? keptText : history[step]
    position.value = step
    ports.textChanged({ caret: true })
  }

  // A key in the text box: send, or move through the texts sent earlier.
  function keydown(e: KeyboardEvent, box: Caret | null): void {
    const action = enterAction(e, enterToSend.value, inputs.platform)
    if (action === 'send') {
      e.preventDefault()
      send()
      return
    }
    if (action !== null) return
    if (!box || !inputs.conversationId) return
    const history = historyOf(inputs.conversationId)
    const step = recallStep(e, box, history, position.value)
    if (step === null) return
    e.preventDefault()
    recall(step, history)
  }

  // The user typed.
  function input(): void {
    leaveBrowsing()
  }

  // ---- attachments ----------------------------------------------------------------------------

  // Adds go to the conversation the ingestion began in; after a switch they are dropped.
  function target(): IngestTarget {
    const owner = inputs.conversationId
    return {
      list: () => draft.attachments,
      add: (a: Attachment) => {
        if (inputs.conversationId === owner) draft.attachments = [...draft.attachments, a]
      },
      notice: showNotice,
    }
  }

  function ingest(records: readonly PickedChatFile[]): Promise<void> {
    return ingestRecords(records, ports, target())
  }

  function readFailed(what: string, e: unknown): void {
    console.warn(`[composer] ${what}`, e)
    showNotice(t('composer.attachReadFailed'))
  }

  async function attach(): Promise<void> {
    if (inputs.disabled) return
    try {
      const picked = await ports.invoke('pick_chat_files')
      if (picked.length > 0) await ingest(picked)
    } catch (e) {
      readFailed('file dialog failed', e)
    }
  }

  async function attachDropped(paths: readonly string[]): Promise<void> {
    try {
      const records = await ports.invoke('inspect_chat_paths', { paths: [...paths] })
      if (records.length === 0) showNotice(t('composer.attachBlocked'))
      else await ingest(records)
    } catch (e) {
      readFailed('dropped files not inspected', e)
    }
  }

  // Pasted images; answers whether the paste was taken (the page then leaves it alone).
  function paste(images: File[]): boolean {
    if (inputs.disabled || images.length === 0) return false
    void ingestPasted(images, ports, target())
    return true
  }

  function removeAttachment(index: number): void {
    draft.attachments = draft.attachments.filter((_, i) => i !== index)
  }

  const chips = computed(() =>
    draft.attachments.map((a) => {
      const path = entryText(a, 'path')
      const name = entryText(a, 'fileName') || path.split(/[\\/]/).filter(Boolean).pop() || ''
      const content = entryText(a, 'content')
      const thumb = entryField(a, 'type') === 'image' && content ? imageDataUrl(content, entryText(a, 'mimeType')) : ''
      return { name, path, thumb }
    }),
  )

  // ---- dragging files over the window ---------------------------------------------------------

  const overlay = ref(false)

  function windowDrag(drag: EventPayload<'window:drag'>): void {
    if (drag.type === 'enter' || drag.type === 'over') {
      if (!inputs.disabled) overlay.value = true
    } else if (drag.type === 'leave') {
      overlay.value = false
    } else if (drag.type === 'drop') {
      overlay.value = false
      if (!inputs.disabled && drag.paths.length > 0) void attachDropped(drag.paths)
    }
  }

  // The page's own drag events over the composer only move the overlay; the files come with
  // the window's drop.
  function dragOver(): void {
    if (!inputs.disabled) overlay.value = true
  }

  function hideOverlay(): void {
    overlay.value = false
  }

  // ---- can the default setup see images ---------------------------------------------------------

  const capability = ref<ImageCapability | null>(null)
  const capabilityRequest = new Newest()

  async function readCapability(): Promise<void> {
    const current = capabilityRequest.take()
    try {
      const reply = await gatewayMethods(ports.invoke).configGet()
      if (current()) capability.value = imageCapability(reply)
    } catch (e) {
      console.debug('[composer] image capability unknown', e)
      if (current()) capability.value = null
    }
  }

  const imageWarning = computed<'noImageModel' | 'noCapable' | null>(() => {
    const c = capability.value
    if (!c || c.canHandle) return null
    if (!draft.attachments.some((a) => entryField(a, 'type') === 'image')) return null
    return c.providerHasImageModel ? 'noImageModel' : 'noCapable'
  })

  // The focus came into the input row from elsewhere.
  function focusIn(): void {
    loadPreferences()
    void readCapability()
  }

  // ---- the draft --------------------------------------------------------------------------------

  scope.run(() => {
    watch(
      () => draft.text,
      () => ports.textChanged(),
    )
    // Another conversation's draft came in.
    watch(
      () => inputs.conversationId,
      () => {
        leaveBrowsing()
        showNotice('')
      },
    )
  })

  // Puts a draft into the box (the notice goes, history browsing ends); with `focus`, the caret
  // goes to its end.
  function setDraft(text: string, attachments: readonly unknown[] = [], focus = true): void {
    draft.text = text
    draft.attachments = [...attachments]
    showNotice('')
    leaveBrowsing()
    ports.textChanged({ focus, caret: focus })
  }

  function getDraft(): ComposerDraft {
    return { text: draft.text, attachments: [...draft.attachments] }
  }

  function dispose(): void {
    clearTimeout(noticeTimer)
    capabilityRequest.invalidate()
    scope.stop()
  }

  return {
    draft,
    notice,
    canSend,
    showStop,
    sendLabel,
    shownPlaceholder,
    hint,
    chips,
    overlay,
    imageWarning,
    send,
    keydown,
    input,
    attach,
    paste,
    removeAttachment,
    windowDrag,
    dragOver,
    hideOverlay,
    readCapability,
    focusIn,
    setDraft,
    getDraft,
    dispose,
  }
}

export type Composer = ReturnType<typeof createComposer>
