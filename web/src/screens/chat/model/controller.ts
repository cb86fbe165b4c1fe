// The chat view's logic: the conversation list it shares with the sidebar, paging of the open
// conversation, chat runs from send to their end or stop (with the queued follow-ups), titles,
// unread marks and the taskbar attention, the scheduled-output poller and the gateway status.
//
// Run records, timestamps and streamed text are plain objects: a delta touches nothing reactive
// until the next animation frame writes the text so far into the streaming bubble.
import { markRaw, reactive, shallowReactive, watch } from 'vue'
import type { ChatEvent, ConversationMeta, Message, SyncCronOutputsResult, ThinkingEvent } from '@/bridge'
import type { Invoke, Listen } from '@/bridge/typed'
import { EFFORT_ORDER, effortToSend, type ReasoningEffort } from '@/logic/effort'
import { sessionKeyOf } from '@/logic/sessionKey'
import { NO_RESPONSE, noOpWriteFile, titleFromTexts } from './rules'
import { failureText, tDynamic as t } from '@/i18n'
import { readText, removeStored } from '@/logic/storage'
import { EMPTY_OUTPUTS, OutputMaps, isEmptyOutputMap, type OutputMap } from '@/markdown/outputFiles'
import type { OutputFile } from '@/markdown/types'
import { forgetHistory } from '@/screens/chat/composer/history'
import { gatewayText } from '@/screens/chat/composer/manifest'
import { AttentionController, type AttentionPorts } from './attention'
import { applyPendingModel } from './pendingModels'
import { activityStore } from '@/stores/activity'
import { agentsStore, defaultAgent, setAgents } from '@/stores/agents'
import { appStore } from '@/stores/app'
import {
  agentForNewChat,
  agentOfId,
  attachChat,
  conversationsStore,
  findConversation,
  listChanges,
  patchConversation,
  setConversations,
  sortConversations,
  toEntry,
  type ChatSelection,
} from '@/stores/conversations'
import { gatewayStore } from '@/stores/gateway'
import { loadPreferences, preferencesStore } from '@/stores/preferences'
import { clearUnread, markUnread, notifyOnce } from '@/stores/unread'
import {
  NEWEST,
  PAGE_SIZE,
  PENDING_USER_PREFIX,
  RecentIds,
  STREAMING_PREFIX,
  mergeTail,
  pageTouchesShown,
  toBubble,
  toBubbles,
  type Bubble,
} from './transcript'

export const FOLLOW_UP_LIMIT = 20
export const STATUS_INTERVAL_MS = 5_000
export const POLL_INTERVAL_MS = 10_000
export const STALL_MS = 45_000
export const WARNING = '\u26a0\ufe0f'
export const STOP_COORDINATES_MISSING = 'stopped run coordinates were not available'

export interface QueuedFollowUp {
  id: string
  text: string
  attachments: unknown[]
}

interface Draft {
  text: string
  attachments: unknown[]
}

interface RunRecord {
  conversationId: string
  runId: string | null
  assistantMsgId: string
  text: string
  thinking: string
  startedAt: number
  lastEventAt: number
  userBubbleId: string
  userMsgId: string | null
  stopping: boolean
  stopCoordinatesReady: Promise<void>
  resolveStopCoordinates: () => void
  stopCleanupPromise: Promise<void> | null
  contextIsolated: boolean
  stopPartialPersisted: boolean
  stopDisplayText: string
}

// What the view does with the transcript's scroll position.
export interface TranscriptHooks {
  // Stick to the bottom (and go there after the next update).
  stick(): void
  // Scroll to the bottom when stuck to it.
  follow(): void
  // Before older messages go in front: returns the function that keeps the reading position
  // once they are drawn.
  keepAnchor(): () => void
}

export interface ChatPorts {
  invoke: Invoke
  listen: Listen
  syncCronOutputs(): Promise<SyncCronOutputsResult>
  onCronImport(listener: (r: SyncCronOutputsResult) => void): () => void
  listenFocus(handler: (focused: boolean) => void): Promise<() => void>
  attention: AttentionPorts
  frame(callback: () => void): void
  uuid8(): string
  now(): number
  mark(name: string): void
}

// The page's view of the chat: everything a component draws.
export function newChatState() {
  return reactive({
    loaded: false,
    loadError: null as string | null,
    olderMayExist: false,
    loadingOlder: false,
    restarting: false,
    // Per conversation: the stop clean-up failure shown with Retry.
    stopNotices: {} as Record<string, string>,
    // Per conversation: the follow-ups waiting for the run.
    queues: {} as Record<string, QueuedFollowUp[]>,
    // The open conversation's run: none, running or stopping; its start and the stall card.
    activeRun: null as null | { stopping: boolean; startedAt: number },
    elapsedS: 0,
    stalled: false,
    composer: { text: '', attachments: [] as unknown[] },
    // Shown above the composer after a message came back to it.
    composerNotice: '',
    // The shell's platform tag ("linux", "macos", "windows"): the composer's send keys.
    platform: 'windows',
    capability: { reasoning: true, efforts: [...EFFORT_ORDER] as ReasoningEffort[] },
    // The files the agent read or wrote in the open conversation, as its messages link them.
    outputs: markRaw(EMPTY_OUTPUTS) as OutputMap,
    // The workspace dock: open or not, and the output file it previews (else the workspace).
    dock: { open: false, preview: null as OutputFile | null },
  })
}
export type ChatState = ReturnType<typeof newChatState>

export class ChatController {
  readonly state = newChatState()
  readonly transcript = shallowReactive<Bubble[]>([])

  private readonly runs = new Map<string, RunRecord>()
  private readonly ignored = new RecentIds(32)
  private readonly drafts = new Map<string, Draft>()
  private readonly attention: AttentionController
  private readonly outputMaps = new OutputMaps()
  private hooks: TranscriptHooks = { stick() {}, follow() {}, keepAnchor: () => () => {} }

  // Paging of the open conversation.
  private generation = 0
  private pagingInFlight = 0
  private firstLoadInFlight = false
  private lowestSeq: number | null = null

  private agentsRequest = 0
  private flushRequested = false
  private readonly changed = new Set<string>()
  private passRunning = false
  private disposers: (() => void)[] = []
  private timers: ReturnType<typeof setInterval>[] = []
  private clock: ReturnType<typeof setInterval> | null = null
  private disposed = false

  constructor(private readonly ports: ChatPorts) {
    this.attention = new AttentionController(ports.attention)
  }

  setHooks(hooks: TranscriptHooks): void {
    this.hooks = hooks
  }

  // ---- start and end ----------------------------------------------------------------------

  async start(): Promise<void> {
    loadPreferences()
    // A conversation chosen while the chat was not running opens first.
    const wanted = conversationsStore.activeId
    conversationsStore.activeId = null
    activityStore.runningIds = new Set()
    this.disposers.push(attachChat(this.selection()))
    // Agents created, renamed or deleted on another page: read the list again.
    this.disposers.push(watch(() => agentsStore.version, () => void this.readAgents()))
    this.disposers.push(this.ports.onCronImport((r) => this.onCronImported(r)))
    this.ports
      .listenFocus((focused) => this.attention.onFocus(focused))
      .then((off) => this.keep(off))
      .catch((e) => console.warn('[chat] window focus events unavailable', e))

    for (const [name, handler] of [
      ['chat:event', (e: { payload: ChatEvent }) => this.onChatEvent(e.payload)],
      ['chat:thinking', (e: { payload: ThinkingEvent }) => this.onThinking(e.payload)],
    ] as const) {
      this.ports
        .listen(name, handler as never)
        .then((off) => this.keep(off))
        .catch((e) => console.warn(`[chat] cannot listen to ${name}`, e))
    }

    this.ports
      .invoke('connect_gateway')
      .then(() => this.readAgents())
      .catch((e) => console.debug('[chat] gateway connect deferred', e))

    try {
      const [version, platform, metas] = await Promise.all([
        this.ports.invoke('core_version'),
        this.ports.invoke('platform_tag'),
        this.ports.invoke('list_conversations'),
      ])
      if (this.disposed) return
      appStore.version = version
      this.state.platform = platform
      setConversations(metas)
      await this.migrateLegacyArchive()
    } catch (e) {
      this.state.loadError = failureText(e)
      return
    }
    this.state.loaded = true
    void this.refreshStatus()
    this.timers.push(setInterval(() => void this.refreshStatus(), STATUS_INTERVAL_MS))
    this.ports
      .invoke('gateway_runtime_status')
      .then((r) => (gatewayStore.runtimeInstalled = r.installed === true))
      .catch((e) => console.debug('[chat] runtime status unavailable', e))
    void this.readAgents()
    const first = (wanted ? findConversation(wanted) : undefined) ?? conversationsStore.items[0]
    if (first) this.select(first.id)
    else conversationsStore.selectedAgentId = defaultAgent()
    void this.pollPass()
    this.timers.push(setInterval(() => void this.pollPass(), POLL_INTERVAL_MS))
  }

  dispose(): void {
    this.disposed = true
    for (const off of this.disposers.splice(0)) off()
    for (const t of this.timers.splice(0)) clearInterval(t)
    this.stopClock()
    this.attention.stop()
    conversationsStore.activeId = null
  }

  private keep(off: () => void): void {
    if (this.disposed) off()
    else this.disposers.push(off)
  }

  private selection(): ChatSelection {
    return {
      select: (id) => this.select(id),
      newChat: () => this.newChat(),
      selectAgent: (agentId) => this.selectAgent(agentId),
      forget: (id) => this.forget(id),
      openWorkspace: () => this.openWorkspace(),
    }
  }

  // ---- the list -----------------------------------------------------------------------------

  // One more message in a conversation, now.
  private countMessage(id: string): void {
    patchConversation(id, (e) => ({ messageCount: e.messageCount + 1, updatedAtMs: this.ports.now() }))
  }

  private async migrateLegacyArchive(): Promise<void> {
    const text = readText('tasks.archived')
    if (text === null) return
    try {
      const ids: unknown = JSON.parse(text)
      if (!Array.isArray(ids)) return
      const known = new Set(conversationsStore.items.map((c) => c.id))
      let archived = 0
      for (const id of ids) {
        if (typeof id !== 'string' || !known.has(id)) continue
        await this.ports.invoke('archive_conversation', { id, archived: true })
        archived++
      }
      removeStored('tasks.archived')
      if (archived > 0) setConversations(await this.ports.invoke('list_conversations'))
    } catch (e) {
      console.debug('[chat] legacy archive list left in place', e)
    }
  }

  private async readAgents(): Promise<void> {
    const request = ++this.agentsRequest
    try {
      const reply = (await this.ports.invoke('gateway_request', { method: 'agents.list', params: {} })) as {
        agents?: unknown
        defaultId?: unknown
      }
      if (request !== this.agentsRequest) return
      setAgents(reply)
      if (!conversationsStore.selectedAgentId) conversationsStore.selectedAgentId = defaultAgent()
    } catch (e) {
      console.debug('[chat] agents.list failed', e)
    }
  }

  // ---- selection and paging ---------------------------------------------------------------

  private holdDraft(): void {
    const old = conversationsStore.activeId
    if (!old) return
    const c = this.state.composer
    if (c.text.trim() !== '' || c.attachments.length > 0) this.drafts.set(old, { text: c.text, attachments: [...c.attachments] })
    else this.drafts.delete(old)
  }

  select(id: string): void {
    this.ports.mark('vel:select')
    clearUnread(id)
    if (conversationsStore.activeId !== id) this.holdDraft()
    conversationsStore.activeId = id
    const generation = ++this.generation
    this.ports.invoke('backfill_conversation_identity', { conversationId: id }).catch(() => {})
    const draft = this.drafts.get(id)
    this.drafts.delete(id)
    this.state.composer.text = draft?.text ?? ''
    this.state.composer.attachments = draft ? [...draft.attachments] : []
    this.state.composerNotice = ''
    const entry = findConversation(id)
    if (entry) conversationsStore.selectedAgentId = entry.agentId
    this.state.dock.preview = null
    this.state.outputs = markRaw(this.outputMaps.get(id))
    void this.refreshOutputs(id)
    this.publishRuns()
    this.hooks.stick()
    this.transcript.splice(0)
    this.lowestSeq = null
    this.state.olderMayExist = false
    this.state.loadingOlder = false
    this.firstLoadInFlight = true
    this.pagingInFlight++
    this.ports
      .invoke('messages_for_page', { conversationId: id, before: NEWEST, limit: PAGE_SIZE })
      .then((page) => {
        if (conversationsStore.activeId !== id || this.generation !== generation) return
        const bubbles = toBubbles(page)
        const rec = this.runs.get(id)
        if (rec) bubbles.push(this.streamingBubble(rec))
        this.transcript.splice(0, this.transcript.length, ...bubbles)
        this.lowestSeq = page.length > 0 ? page[0].seq : null
        this.state.olderMayExist = page.length === PAGE_SIZE
        this.hooks.stick()
        // The second frame comes after the first page was painted.
        this.ports.frame(() => this.ports.frame(() => this.ports.mark('vel:transcript-painted')))
      })
      .catch((e) => console.warn('[chat] first page failed', e))
      .finally(() => {
        this.pagingInFlight--
        if (this.generation === generation) this.firstLoadInFlight = false
      })
  }

  // The transcript is near its top: put the next older page in front.
  loadOlder(): void {
    const id = conversationsStore.activeId
    const s = this.state
    if (!id || !s.olderMayExist || s.loadingOlder || this.firstLoadInFlight || this.lowestSeq === null) return
    const generation = this.generation
    const before = this.lowestSeq
    s.loadingOlder = true
    this.pagingInFlight++
    this.ports
      .invoke('messages_for_page', { conversationId: id, before, limit: PAGE_SIZE })
      .then((page) => {
        if (conversationsStore.activeId !== id || this.generation !== generation || this.lowestSeq !== before) return
        if (page.length === 0) {
          s.olderMayExist = false
          return
        }
        const settle = this.hooks.keepAnchor()
        this.transcript.splice(0, 0, ...toBubbles(page))
        this.lowestSeq = page[0].seq
        s.olderMayExist = page.length === PAGE_SIZE
        this.ports.frame(() => {
          settle()
          this.ports.mark('vel:older-painted')
        })
      })
      .catch((e) => console.warn('[chat] older page failed', e))
      .finally(() => {
        this.pagingInFlight--
        if (this.generation === generation) s.loadingOlder = false
      })
  }

  newChat(): void {
    this.holdDraft()
    this.state.dock.preview = null
    this.state.outputs = markRaw(EMPTY_OUTPUTS)
    conversationsStore.selectedAgentId = conversationsStore.selectedAgentId || defaultAgent()
    conversationsStore.activeId = null
    this.generation++
    this.transcript.splice(0)
    this.lowestSeq = null
    this.state.olderMayExist = false
    this.state.composer.text = ''
    this.state.composer.attachments = []
    this.state.composerNotice = ''
    this.publishRuns()
  }

  selectAgent(agentId: string): void {
    conversationsStore.selectedAgentId = agentId
    if (conversationsStore.activeId) this.newChat()
  }

  // ---- a deleted conversation ------------------------------------------------------------

  // The conversation was deleted and left the list: its run, draft and queue go with it.
  private forget(id: string): void {
    const rec = this.runs.get(id)
    if (rec) this.ignored.add(rec.runId)
    this.runs.delete(id)
    this.drafts.delete(id)
    forgetHistory(id)
    delete this.state.queues[id]
    delete this.state.stopNotices[id]
    this.changed.delete(id)
    if (conversationsStore.activeId === id) {
      const next = conversationsStore.items.find((c) => c.agentId === conversationsStore.selectedAgentId)
      if (next) this.select(next.id)
      else {
        conversationsStore.activeId = null
        this.generation++
        this.transcript.splice(0)
        this.lowestSeq = null
        this.state.olderMayExist = false
      }
    }
    this.publishRuns()
  }

  // ---- sending --------------------------------------------------------------------------------

  async send(text: string, attachments: unknown[] = []): Promise<void> {
    let id = conversationsStore.activeId
    let created = false
    if (!id) {
      const agentId = agentForNewChat()
      try {
        const meta = await listChanges.run(() => this.ports.invoke('create_conversation', { title: null, agentId }))
        const entry = toEntry(meta)
        conversationsStore.items = [entry, ...conversationsStore.items.filter((c) => c.id !== entry.id)]
        sortConversations(conversationsStore.items)
        id = meta.id
        conversationsStore.activeId = id
        conversationsStore.selectedAgentId = entry.agentId
        this.generation++
        this.transcript.splice(0)
        this.lowestSeq = null
        this.state.olderMayExist = false
        created = true
      } catch (e) {
        console.warn('[chat] create conversation failed', e)
        this.giveBack(null, text, attachments)
        return
      }
    }
    // A model picked before the conversation existed applies from its first message on.
    const entry = findConversation(id)
    if (created || entry?.messageCount === 0) {
      try {
        await applyPendingModel(this.ports.invoke, id, entry?.agentId ?? agentOfId(id, defaultAgent()))
      } catch (e) {
        console.warn('[chat] switching to the picked model failed', e)
        this.giveBack(id, text, attachments, failureText(e))
        return
      }
    }
    this.drafts.delete(id)

    const rec = this.runs.get(id)
    if (rec?.stopping) {
      try {
        await this.stopCleanup(rec)
      } catch {
        this.giveBack(id, text, attachments)
        return
      }
      if (this.runs.has(id)) {
        this.giveBack(id, text, attachments)
        return
      }
      return this.startRun(id, text, attachments)
    }
    if (rec) {
      const queue = (this.state.queues[id] ??= [])
      if (queue.length >= FOLLOW_UP_LIMIT) {
        this.giveBack(id, text, attachments, t('chat.queueFull', { n: FOLLOW_UP_LIMIT }))
        return
      }
      queue.push({ id: `q-${this.ports.uuid8()}`, text, attachments })
      return
    }
    return this.startRun(id, text, attachments)
  }

  // A message that could not go returns to the composer (or to its conversation's draft).
  private giveBack(id: string | null, text: string, attachments: unknown[], notice = ''): void {
    if (id === null || id === conversationsStore.activeId) {
      const c = this.state.composer
      c.text = c.text.trim() === '' ? text : `${text}\n${c.text}`
      c.attachments = [...attachments, ...c.attachments]
      this.state.composerNotice = notice
      return
    }
    const held = this.drafts.get(id)
    this.drafts.set(id, {
      text: held && held.text.trim() !== '' ? `${text}\n${held.text}` : text,
      attachments: [...attachments, ...(held?.attachments ?? [])],
    })
  }

  editFollowUp(conversationId: string, queuedId: string, text: string): void {
    const queue = this.state.queues[conversationId]
    if (!queue) return
    const at = queue.findIndex((q) => q.id === queuedId)
    if (at < 0) return
    if (text.trim() === '') queue.splice(at, 1)
    else queue[at].text = text
  }

  removeFollowUp(conversationId: string, queuedId: string): void {
    this.editFollowUp(conversationId, queuedId, '')
  }

  private streamingBubble(rec: RunRecord): Bubble {
    return shallowReactive<Bubble>({
      id: rec.assistantMsgId,
      role: 'assistant',
      raw: rec.stopping ? rec.stopDisplayText : rec.text,
      attachments: [],
      thinking: rec.thinking,
      createdAtMs: rec.startedAt,
      seq: null,
      streaming: !rec.stopping,
    })
  }

  private bubbleIndex(id: string): number {
    for (let i = this.transcript.length - 1; i >= 0; i--) if (this.transcript[i].id === id) return i
    return -1
  }

  private async startRun(id: string, text: string, attachments: unknown[]): Promise<void> {
    const now = this.ports.now()
    let resolveStopCoordinates = () => {}
    const stopCoordinatesReady = new Promise<void>((resolve) => (resolveStopCoordinates = resolve))
    const rec: RunRecord = {
      conversationId: id,
      runId: null,
      assistantMsgId: `${STREAMING_PREFIX}${this.ports.uuid8()}`,
      text: '',
      thinking: '',
      startedAt: now,
      lastEventAt: now,
      userBubbleId: `${PENDING_USER_PREFIX}${this.ports.uuid8()}`,
      userMsgId: null,
      stopping: false,
      stopCoordinatesReady,
      resolveStopCoordinates,
      stopCleanupPromise: null,
      contextIsolated: false,
      stopPartialPersisted: false,
      stopDisplayText: '',
    }
    if (conversationsStore.activeId === id) {
      this.hooks.stick()
      this.transcript.push(
        { id: rec.userBubbleId, role: 'user', raw: text, attachments, thinking: '', createdAtMs: now, seq: null },
        this.streamingBubble(rec),
      )
    }
    this.runs.set(id, rec)
    this.publishRuns()

    const s = this.state
    const effort = s.capability.reasoning ? effortToSend(preferencesStore.effort, s.capability.efforts) : undefined
    // The gateway's text tells the agent about the attachments; the stored message keeps the
    // typed text.
    const gatewayMessage = gatewayText(text, attachments)
    let started
    try {
      started = await listChanges.run(() =>
        this.ports.invoke('send_chat', {
          conversationId: id,
          message: text,
          attachments,
          thinking: preferencesStore.showThinking,
          effort,
          ...(gatewayMessage !== text ? { gatewayMessage } : {}),
        }),
      )
    } catch (e) {
      if (this.runs.get(id) !== rec) return
      if (rec.stopping) rec.resolveStopCoordinates()
      if (conversationsStore.activeId === id) {
        const at = this.bubbleIndex(rec.assistantMsgId)
        if (at >= 0) this.transcript.splice(at, 1, { ...this.streamingBubble(rec), raw: `${WARNING} ${failureText(e)}`, streaming: false })
      }
      this.endRun(rec)
      return
    }

    if (this.runs.get(id) !== rec) {
      this.ignored.add(started.run_id)
      this.ports.invoke('cancel_chat', { runId: started.run_id }).catch(() => {})
      this.ports.invoke('delete_message', { conversationId: id, messageId: started.user_message.id }).catch(() => {})
      return
    }
    rec.lastEventAt = this.ports.now()
    const user = started.user_message ? toBubble(started.user_message) : null
    if (user) {
      if (conversationsStore.activeId === id) {
        const at = this.bubbleIndex(rec.userBubbleId)
        if (at >= 0) this.transcript.splice(at, 1, user)
        const streaming = this.transcript[this.bubbleIndex(rec.assistantMsgId)]
        if (streaming) streaming.idempotencyKey = user.idempotencyKey
      }
      rec.userBubbleId = user.id
      rec.userMsgId = user.id
    }
    this.countMessage(id)
    void this.applyTitle(id, text)
    if (!rec.runId) rec.runId = started.run_id
    else if (rec.runId !== started.run_id) {
      const bound = rec.runId
      this.ignored.add(bound)
      this.ports.invoke('cancel_chat', { runId: bound }).catch(() => {})
      rec.runId = started.run_id
    }
    if (rec.userMsgId) rec.resolveStopCoordinates()
    if (rec.stopping) {
      this.ignored.add(rec.runId)
      this.stopCleanup(rec).catch(() => {})
    }
  }

  // The run record goes; the next follow-up of the conversation starts.
  private endRun(rec: RunRecord): void {
    if (this.runs.get(rec.conversationId) !== rec) return
    this.runs.delete(rec.conversationId)
    this.publishRuns()
    // The run may have read or written files that its reply names.
    if (conversationsStore.activeId === rec.conversationId) void this.refreshOutputs(rec.conversationId)
    const next = this.state.queues[rec.conversationId]?.shift()
    if (next) void this.startRun(rec.conversationId, next.text, next.attachments)
  }

  private publishRuns(): void {
    const running = new Set<string>()
    for (const [id, r] of this.runs) if (!r.stopping) running.add(id)
    activityStore.runningIds = running
    const active = conversationsStore.activeId ? this.runs.get(conversationsStore.activeId) : undefined
    this.state.activeRun = active ? { stopping: active.stopping, startedAt: active.startedAt } : null
    if (active && !active.stopping) this.startClock()
    else this.stopClock()
  }

  // ---- events ---------------------------------------------------------------------------------

  private findRun(sessionKey: string, runId: string): RunRecord | undefined {
    const bySession = this.runs.get(sessionKey)
    if (bySession) return bySession
    if (!runId) return undefined
    for (const r of this.runs.values()) if (r.runId === runId) return r
    return undefined
  }

  onChatEvent(e: ChatEvent): void {
    if (this.ignored.has(e.runId)) return
    const rec = this.findRun(e.sessionKey, e.runId)
    if (!rec) return
    if (rec.stopping) {
      this.stoppingEvent(rec, e.runId, true)
      return
    }
    rec.lastEventAt = this.ports.now()
    if (!rec.runId && e.runId) rec.runId = e.runId
    const delta = e.deltaText ?? ''
    rec.text = e.replace === true ? delta : rec.text + delta
    if (conversationsStore.activeId === rec.conversationId) this.requestFlush()
    if (e.state !== 'delta') this.finish(rec, e.state)
  }

  onThinking(e: ThinkingEvent): void {
    if (this.ignored.has(e.run_id)) return
    const rec = this.findRun(e.session_key, e.run_id)
    if (!rec) return
    if (rec.stopping) {
      this.stoppingEvent(rec, e.run_id, false)
      return
    }
    rec.lastEventAt = this.ports.now()
    rec.thinking = e.text
    if (conversationsStore.activeId === rec.conversationId) {
      const b = this.transcript[this.bubbleIndex(rec.assistantMsgId)]
      if (b) b.thinking = e.text
    }
  }

  private stoppingEvent(rec: RunRecord, runId: string, cleanUp: boolean): void {
    if (!rec.runId && runId) rec.runId = runId
    const ready = !!rec.runId && !!rec.userMsgId
    if (ready) rec.resolveStopCoordinates()
    this.ignored.add(rec.runId)
    if (cleanUp && ready) this.stopCleanup(rec).catch(() => {})
  }

  private requestFlush(): void {
    if (this.flushRequested) return
    this.flushRequested = true
    this.ports.frame(() => this.flush())
  }

  // Writes the text so far into the open conversation's streaming bubble.
  private flush(): void {
    this.flushRequested = false
    const id = conversationsStore.activeId
    const rec = id ? this.runs.get(id) : undefined
    if (!rec || rec.stopping) return
    const b = this.transcript[this.bubbleIndex(rec.assistantMsgId)]
    if (b && b.raw !== rec.text) {
      b.raw = rec.text
      this.hooks.follow()
    }
  }

  private finish(rec: RunRecord, state: string): void {
    if (rec.stopping) return
    const id = rec.conversationId
    if (conversationsStore.activeId === id) {
      this.flushRequested = false
      const at = this.bubbleIndex(rec.assistantMsgId)
      if (at >= 0) {
        const b = this.transcript[at]
        b.raw = rec.text
        b.streaming = false
        if (state === 'final') {
          b.createdAtMs = this.ports.now()
          b.provisionalFinalized = true
        } else if (rec.text.trim() === '') {
          b.raw = `${WARNING} ${t(state === 'aborted' ? 'chat.stopped' : 'chat.assistantFailed')}`
        }
        this.hooks.follow()
        void this.repairNoOpWrite(b, id)
      }
    }
    if (state === 'final') {
      this.countMessage(id)
      this.notify(`chat:${id}:${rec.runId ?? rec.assistantMsgId}`, id)
    }
    this.endRun(rec)
  }

  private async repairNoOpWrite(bubble: Bubble, conversationId: string): Promise<void> {
    if (!NO_RESPONSE.test(bubble.raw)) return
    try {
      const sessionKey = sessionKeyOf(conversationId, findConversation(conversationId)?.agentId)
      const history = (await this.ports.invoke('gateway_request', {
        method: 'chat.history',
        params: { sessionKey, limit: 12 },
      })) as { messages?: unknown }
      const file = Array.isArray(history?.messages) ? noOpWriteFile(history.messages) : null
      if (file !== null) bubble.raw = t('chat.noOpWriteDone', { file })
    } catch (e) {
      console.debug('[chat] no-op write check failed', e)
    }
  }

  // ---- completion notice and attention ------------------------------------------------------

  private notify(key: string, conversationId: string): void {
    if (!notifyOnce(key)) return
    if (conversationId !== conversationsStore.activeId) markUnread(conversationId)
    void this.attention.request()
  }

  private onCronImported(r: SyncCronOutputsResult): void {
    const messageKey = [...new Set(r.messageIds)].sort().join(',')
    for (const id of new Set(r.conversationIds)) this.notify(`cron:${id}:${messageKey}`, id)
  }

  // ---- stopping -------------------------------------------------------------------------------

  stop(): void {
    const id = conversationsStore.activeId
    const rec = id ? this.runs.get(id) : undefined
    if (!rec || rec.stopping) return
    this.flushRequested = false
    rec.stopDisplayText = rec.text.trim() !== '' ? rec.text : t('chat.stopped')
    rec.stopping = true
    if (rec.runId && rec.userMsgId) rec.resolveStopCoordinates()
    delete this.state.stopNotices[rec.conversationId]
    this.ignored.add(rec.runId)
    const at = this.bubbleIndex(rec.assistantMsgId)
    if (at >= 0) {
      const b = this.transcript[at]
      b.raw = rec.stopDisplayText
      b.streaming = false
      b.createdAtMs = this.ports.now()
    }
    this.publishRuns()
    this.stopCleanup(rec).catch(() => {})
  }

  retryStop(conversationId: string): void {
    const rec = this.runs.get(conversationId)
    if (rec?.stopping) this.stopCleanup(rec).catch(() => {})
  }

  private stopCleanup(rec: RunRecord): Promise<void> {
    if (rec.stopCleanupPromise) return rec.stopCleanupPromise
    const id = rec.conversationId
    const work = (async () => {
      await rec.stopCoordinatesReady
      if (this.runs.get(id) !== rec) return
      if (!rec.runId || !rec.userMsgId) throw new Error(STOP_COORDINATES_MISSING)
      if (!rec.contextIsolated) {
        await this.ports.invoke('cancel_chat', { runId: rec.runId })
        rec.contextIsolated = true
      }
      if (!rec.stopPartialPersisted) {
        const stored = await this.ports.invoke('append_message', {
          conversationId: id,
          role: 'assistant',
          content: rec.stopDisplayText,
        })
        rec.stopPartialPersisted = true
        const bubble = toBubble(stored)
        const at = this.bubbleIndex(rec.assistantMsgId)
        if (bubble && at >= 0 && conversationsStore.activeId === id) {
          this.transcript.splice(at, 1, { ...bubble, thinking: bubble.thinking || this.transcript[at].thinking })
        }
        patchConversation(id, (e) => ({ messageCount: e.messageCount + 1 }))
      }
      delete this.state.stopNotices[id]
      this.endRun(rec)
    })()
    rec.stopCleanupPromise = work
    work.catch((e) => {
      console.warn('[chat] stop clean-up failed', e)
      rec.stopCleanupPromise = null
      if (this.runs.get(id) === rec) {
        this.state.stopNotices[id] = `${t('chat.stopIsolationFailed')}\n${failureText(e)}`
      }
    })
    return work
  }

  // ---- the stalled-run card -----------------------------------------------------------------

  private startClock(): void {
    if (this.clock !== null) {
      this.tick()
      return
    }
    this.tick()
    this.clock = setInterval(() => this.tick(), 1_000)
  }

  private stopClock(): void {
    if (this.clock !== null) clearInterval(this.clock)
    this.clock = null
    this.state.stalled = false
    this.state.elapsedS = 0
  }

  private tick(): void {
    const id = conversationsStore.activeId
    const rec = id ? this.runs.get(id) : undefined
    if (!rec || rec.stopping) {
      this.stopClock()
      return
    }
    const now = this.ports.now()
    this.state.elapsedS = Math.max(0, Math.floor((now - rec.startedAt) / 1000))
    this.state.stalled = now - rec.lastEventAt > STALL_MS
  }

  keepWaiting(): void {
    const id = conversationsStore.activeId
    const rec = id ? this.runs.get(id) : undefined
    if (!rec) return
    rec.lastEventAt = this.ports.now()
    this.tick()
  }

  async restartAndTakeBack(): Promise<void> {
    this.stop()
    await this.ports.invoke('gateway_restart').catch((e) => console.warn('[chat] gateway restart failed', e))
    void this.refreshStatus()
  }

  // ---- gateway status -------------------------------------------------------------------------

  async refreshStatus(): Promise<void> {
    try {
      const status = await this.ports.invoke('gateway_status')
      gatewayStore.connected = status.kind === 'connected'
    } catch {
      gatewayStore.connected = false
    }
  }

  async restartGateway(): Promise<void> {
    if (this.state.restarting) return
    this.state.restarting = true
    try {
      await this.ports.invoke('gateway_restart')
    } catch (e) {
      console.warn('[chat] gateway restart failed', e)
    } finally {
      this.state.restarting = false
    }
    await this.refreshStatus()
  }

  // ---- output files and the workspace dock --------------------------------------------------

  // Reads the conversation's files again; the messages on screen are read again with a map
  // that has anything in it.
  async refreshOutputs(conversationId: string): Promise<void> {
    const agentId = findConversation(conversationId)?.agentId ?? agentOfId(conversationId, '')
    const map = await this.outputMaps.refresh(this.ports.invoke, conversationId, agentId)
    if (this.disposed || conversationsStore.activeId !== conversationId) return
    if (map !== this.state.outputs && !isEmptyOutputMap(map)) this.state.outputs = markRaw(map)
  }

  // The agent of the open conversation (for its files), else the one a new chat goes to.
  conversationAgent(): string {
    const id = conversationsStore.activeId
    return (id ? findConversation(id)?.agentId : undefined) ?? conversationsStore.selectedAgentId ?? ''
  }

  openWorkspace(): void {
    this.state.dock.open = true
  }

  openOutput(file: OutputFile): void {
    this.state.dock.preview = file
    this.state.dock.open = true
  }

  closePreview(): void {
    this.state.dock.preview = null
  }

  closeDock(): void {
    this.state.dock.open = false
    this.state.dock.preview = null
  }

  // Opens a terminal in the default agent's workspace folder.
  async openTerminal(): Promise<void> {
    try {
      const status = (await this.ports.invoke('gateway_request', { method: 'status', params: {} })) as {
        heartbeat?: { defaultAgentId?: unknown }
      }
      const raw = status?.heartbeat?.defaultAgentId
      const agentId = typeof raw === 'string' && raw !== '' ? raw : 'main'
      const files = (await this.ports.invoke('gateway_request', { method: 'agents.files.list', params: { agentId } })) as {
        workspace?: unknown
      }
      if (typeof files?.workspace === 'string' && files.workspace !== '') {
        await this.ports.invoke('open_terminal', { path: files.workspace })
      }
    } catch (e) {
      console.warn('[chat] terminal failed', e)
    }
  }

  // ---- titles ---------------------------------------------------------------------------------

  private async applyTitle(id: string, text: string): Promise<void> {
    const entry = findConversation(id)
    if (!entry || entry.messageCount > 2) return
    const texts: string[] = []
    if (conversationsStore.activeId === id) for (const b of this.transcript) if (b.role === 'user') texts.push(b.raw)
    texts.push(text)
    const title = titleFromTexts(entry.title, texts)
    if (title === null) return
    try {
      await listChanges.run(() => this.ports.invoke('rename_conversation', { id, title }))
      patchConversation(id, () => ({ title }))
    } catch (e) {
      console.warn('[chat] title failed', e)
    }
  }

  // ---- the scheduled-output poller ----------------------------------------------------------

  // One pass; passes never overlap.
  async pollPass(): Promise<void> {
    if (this.passRunning || this.disposed) return
    this.passRunning = true
    try {
      const sync = await this.ports.syncCronOutputs()
      if (sync.operationalError) console.debug('[chat] scheduled output sync:', sync.operationalError)
      const removed = new Set(sync.removedMessageIds ?? [])
      if (removed.size > 0) {
        const kept = this.transcript.filter((b) => !removed.has(b.id))
        if (kept.length !== this.transcript.length) this.transcript.splice(0, this.transcript.length, ...kept)
      }
      const metas = await this.readListQuietly()
      const known = new Map(conversationsStore.items.map((c) => [c.id, c.messageCount]))
      const listed = new Set(metas.map((m) => m.id))
      for (const m of metas) if (m.message_count !== known.get(m.id)) this.changed.add(m.id)
      for (const id of sync.conversationIds ?? []) if (listed.has(id)) this.changed.add(id)
      for (const id of [...this.changed]) if (!listed.has(id)) this.changed.delete(id)
      setConversations(metas)
      await this.mergeActiveTail()
    } catch (e) {
      console.warn('[chat] output sync pass failed', e)
    } finally {
      this.passRunning = false
    }
  }

  private async readListQuietly(): Promise<ConversationMeta[]> {
    for (;;) {
      await listChanges.idle()
      const mark = listChanges.mark()
      const metas = await this.ports.invoke('list_conversations')
      if (listChanges.cleanSince(mark)) return metas
    }
  }

  private async mergeActiveTail(): Promise<void> {
    const id = conversationsStore.activeId
    if (!id || !this.changed.has(id) || this.runs.has(id) || this.pagingInFlight > 0) return
    const generation = this.generation
    const pages: Message[][] = []
    let before = NEWEST
    this.pagingInFlight++
    try {
      for (;;) {
        const page = await this.ports.invoke('messages_for_page', { conversationId: id, before, limit: PAGE_SIZE })
        if (this.generation !== generation || conversationsStore.activeId !== id) return
        pages.unshift(page)
        if (this.transcript.length === 0 || page.length < PAGE_SIZE || pageTouchesShown(page, this.transcript)) break
        before = page[0].seq
      }
    } finally {
      this.pagingInFlight--
    }
    if (this.pagingInFlight > 0 || this.runs.has(id)) return
    const tail = pages.flat()
    const wasEmpty = this.transcript.length === 0
    const merged = mergeTail(this.transcript, tail, this.lowestSeq)
    this.transcript.splice(0, this.transcript.length, ...merged)
    if (wasEmpty) {
      this.lowestSeq = tail.length > 0 ? tail[0].seq : null
      this.state.olderMayExist = tail.length >= PAGE_SIZE
    }
    this.changed.delete(id)
    this.hooks.follow()
  }
}
