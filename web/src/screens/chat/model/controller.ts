// The chat view's logic. The parts beside it each keep one concern: a run's steps and bubbles,
// stopping, follow-ups and drafts, unread marks and attention, the stalled card, paging, the
// scheduled-output poller, output files and the dock, the list, titles and the gateway status.
// The controller composes them and keeps the wiring: it starts and ends the chat, opens
// conversations, sends messages, starts and ends runs, applies their events, and is the one
// object the view calls.
import { shallowReactive, watch } from 'vue'
import type { ChatEvent, Message, ThinkingEvent } from '@/bridge'
import { gatewayMethods } from '@/bridge/gateway'
import { failureText } from '@/i18n'
import type { OutputFile } from '@/markdown/types'
import { forgetHistory } from '@/screens/chat/composer/history'
import { setRunning } from '@/stores/activity'
import { agentsStore, defaultAgent } from '@/stores/agents'
import { setAppVersion } from '@/stores/app'
import { followGateway, restartGateway } from '@/stores/gateway'
import {
  agentOfId,
  chooseDefaultAgent,
  clearSelection,
  conversationsStore,
  findConversation,
  listChanges,
  selectAgent as chooseAgent,
  showConversation,
} from '@/stores/conversations'
import { listPorts, loadConversations } from '@/stores/conversationPages'
import { loadPreferences } from '@/stores/preferences'
import { CompletionNotices } from './attention'
import { NO_HOOKS, newChatState, type ChatContext, type ChatPorts, type TranscriptHooks } from './context'
import { CronRouter, viewTimeZone } from './cronRouter'
import { FollowUps } from './followUps'
import { AgentsReader, countMessage, createConversation, migrateLegacyArchive } from './list'
import { OutputFiles } from './outputs'
import { Paging } from './paging'
import { applyPendingModel } from './pendingModels'
import { OutputPoller, POLL_INTERVAL_MS } from './poller'
import { RunBubbles } from './runBubbles'
import {
  chatRunEvent,
  findRun,
  newRun,
  sendChatArgs,
  stepRun,
  thinkingRunEvent,
  type RunEnd,
  type RunEvent,
  type RunRecord,
} from './runs'
import { StallCard } from './stall'
import { Stopping } from './stopping'
import { applyTitle } from './titles'
import { RecentIds, toBubble, type Bubble } from './transcript'

export class ChatController {
  readonly state = newChatState()
  readonly transcript = shallowReactive<Bubble[]>([])

  private readonly runs = new Map<string, RunRecord>()
  private readonly ignored = new RecentIds(32)
  private readonly ctx: ChatContext
  private readonly bubbles: RunBubbles
  private readonly stopping: Stopping
  private readonly followUps: FollowUps
  private readonly notices: CompletionNotices
  private readonly stall: StallCard
  private readonly paging: Paging
  private readonly poller: OutputPoller
  private readonly outputs: OutputFiles
  private readonly agents: AgentsReader
  private readonly cron: CronRouter
  private disposers: (() => void)[] = []
  // The conversation the chat shows (none for a new chat).
  private shown: string | null = null
  private pollTimer: ReturnType<typeof setInterval> | null = null

  constructor(private readonly ports: ChatPorts) {
    this.ctx = {
      ports,
      gateway: gatewayMethods(ports.invoke),
      state: this.state,
      transcript: this.transcript,
      runs: this.runs,
      ignored: this.ignored,
      hooks: NO_HOOKS,
      disposed: false,
      publishRuns: () => this.publishRuns(),
      endRun: (rec) => this.endRun(rec),
    }
    this.bubbles = new RunBubbles(this.ctx)
    this.stopping = new Stopping(this.ctx, this.bubbles)
    this.followUps = new FollowUps(this.ctx)
    this.notices = new CompletionNotices(ports.attention)
    this.stall = new StallCard(this.ctx)
    this.paging = new Paging(this.ctx)
    this.poller = new OutputPoller(this.ctx, this.paging)
    this.outputs = new OutputFiles(this.ctx)
    this.agents = new AgentsReader(this.ctx.gateway)
    this.cron = new CronRouter(
      {
        invoke: ports.invoke,
        defaultAgent,
        timeZone: viewTimeZone,
        show: (id, stored, text) => this.showExchange(id, stored, text),
        giveBack: (id, text, attachments, notice) => this.followUps.giveBack(id, text, attachments, notice),
      },
      this.state.cronBusy,
    )
  }

  setHooks(hooks: TranscriptHooks): void {
    this.ctx.hooks = hooks
  }

  // ---- start and end ----------------------------------------------------------------------

  async start(): Promise<void> {
    loadPreferences()
    // A conversation chosen while the chat was not running opens first.
    const wanted = conversationsStore.activeId
    clearSelection()
    setRunning(new Set())
    // The selection is the store's: the chat opens what it names, from any page.
    this.disposers.push(
      watch(() => conversationsStore.selections, () => this.follow(), { flush: 'sync' }),
      watch(
        () => conversationsStore.removed.length,
        (count, before) => conversationsStore.removed.slice(before, count).forEach((id) => this.forget(id)),
        { flush: 'sync' },
      ),
      watch(() => conversationsStore.workspaceAsks, () => this.outputs.openWorkspace(), { flush: 'sync' }),
    )
    // Agents created, renamed or deleted on another page: read the list again.
    this.disposers.push(watch(() => agentsStore.version, () => void this.agents.read()))
    this.disposers.push(this.ports.onCronImport((r) => this.notices.cronImported(r)))
    this.ports
      .listenFocus((focused) => this.notices.onFocus(focused))
      .then((off) => this.keep(off))
      .catch((e) => console.warn('[chat] window focus events unavailable', e))

    for (const [name, handler] of [
      ['chat:event', (e: { payload: ChatEvent }) => this.onRunEvent(e.payload.sessionKey, chatRunEvent(e.payload))],
      ['chat:thinking', (e: { payload: ThinkingEvent }) => this.onRunEvent(e.payload.session_key, thinkingRunEvent(e.payload))],
    ] as const) {
      this.ports
        .listen(name, handler as never)
        .then((off) => this.keep(off))
        .catch((e) => console.warn(`[chat] cannot listen to ${name}`, e))
    }

    this.ports
      .invoke('connect_gateway')
      .then(() => this.agents.read())
      .catch((e) => console.debug('[chat] gateway connect deferred', e))

    try {
      // The list's first page is in the store when this resolves; the rest comes on its own.
      const [version, platform] = await Promise.all([
        this.ports.invoke('core_version'),
        this.ports.invoke('platform_tag'),
        loadConversations(listPorts(this.ports.invoke), wanted),
      ])
      if (this.ctx.disposed) return
      setAppVersion(version)
      this.state.platform = platform
      await migrateLegacyArchive(this.ports.invoke)
    } catch (e) {
      this.state.loadError = failureText(e)
      return
    }
    this.state.loaded = true
    this.disposers.push(followGateway(this.ports.invoke))
    void this.agents.read()
    const first = (wanted ? findConversation(wanted) : undefined) ?? conversationsStore.items[0]
    if (first) showConversation(first.id)
    else chooseDefaultAgent()
    void this.pollPass()
    this.pollTimer = setInterval(() => void this.pollPass(), POLL_INTERVAL_MS)
  }

  dispose(): void {
    this.ctx.disposed = true
    for (const off of this.disposers.splice(0)) off()
    if (this.pollTimer !== null) clearInterval(this.pollTimer)
    this.stall.stop()
    this.notices.stop()
    clearSelection()
  }

  private keep(off: () => void): void {
    if (this.ctx.disposed) off()
    else this.disposers.push(off)
  }

  // ---- the open conversation ----------------------------------------------------------------

  // The chat's own choices go through the store like any page's (the tab stays as it is).
  select(id: string): void {
    showConversation(id)
  }

  newChat(): void {
    showConversation(null)
  }

  selectAgent(agentId: string): void {
    chooseAgent(agentId)
  }

  // The store's selection changed: the conversation left keeps its draft, the one chosen opens
  // (again, when it was open already), or an empty chat.
  private follow(): void {
    const id = conversationsStore.activeId
    const left = this.shown
    this.shown = id
    if (id) this.open(id, left)
    else this.openNew(left)
  }

  private open(id: string, left: string | null): void {
    this.ports.mark('vel:select')
    if (left !== id) this.followUps.holdDraft(left)
    this.ports.invoke('backfill_conversation_identity', { conversationId: id }).catch(() => {})
    this.followUps.openDraft(id)
    this.outputs.show(id)
    this.publishRuns()
    this.paging.first(id)
  }

  private openNew(left: string | null): void {
    this.followUps.holdDraft(left)
    this.outputs.clear()
    this.paging.clear()
    this.followUps.openDraft(null)
    this.publishRuns()
  }

  // The conversation was deleted and left the list: its run, draft and queue go with it. When
  // it was open and no other took its place, none is open.
  private forget(id: string): void {
    const rec = this.runs.get(id)
    if (rec) this.ignored.add(rec.runId)
    this.runs.delete(id)
    this.followUps.forget(id)
    forgetHistory(id)
    this.stopping.forget(id)
    this.poller.forget(id)
    this.cron.forget(id)
    if (this.shown === id) {
      this.shown = null
      this.paging.clear()
    }
    this.publishRuns()
  }

  // ---- sending and runs -----------------------------------------------------------------------

  async send(text: string, attachments: unknown[] = []): Promise<void> {
    let id = conversationsStore.activeId
    let created = false
    if (!id) {
      try {
        id = await createConversation(this.ports.invoke)
      } catch (e) {
        console.warn('[chat] create conversation failed', e)
        this.followUps.giveBack(null, text, attachments)
        return
      }
      this.paging.clear()
      if (conversationsStore.activeId === id) this.shown = id
      created = true
    }
    // A model picked before the conversation existed applies from its first message on.
    const entry = findConversation(id)
    if (created || entry?.messageCount === 0) {
      try {
        await applyPendingModel(this.ports.invoke, id, entry?.agentId ?? agentOfId(id, defaultAgent()))
      } catch (e) {
        console.warn('[chat] switching to the picked model failed', e)
        this.followUps.giveBack(id, text, attachments, failureText(e))
        return
      }
    }
    this.followUps.dropDraft(id)
    // A scheduled-job request is answered in the conversation, without a run.
    if (await this.cron.route(id, text, attachments)) return

    const rec = this.runs.get(id)
    if (rec?.stopping) {
      if (await this.stopping.cleared(rec)) return this.startRun(id, text, attachments)
      this.followUps.giveBack(id, text, attachments)
      return
    }
    if (rec) {
      this.followUps.queue(id, text, attachments)
      return
    }
    return this.startRun(id, text, attachments)
  }

  private async startRun(id: string, text: string, attachments: unknown[]): Promise<void> {
    const rec = newRun(id, this.ports)
    this.bubbles.begin(rec, text, attachments)
    this.runs.set(id, rec)
    this.publishRuns()

    const args = sendChatArgs(id, text, attachments, this.state.capability)
    let started
    try {
      started = await listChanges.run(() => this.ports.invoke('send_chat', args))
    } catch (e) {
      if (this.runs.get(id) !== rec) return
      if (rec.stopping) rec.resolveStopCoordinates()
      this.bubbles.failed(rec, e)
      this.endRun(rec)
      return
    }

    // The run was dropped meanwhile (its conversation deleted): it goes at the gateway too.
    if (this.runs.get(id) !== rec) {
      this.ignored.add(started.run_id)
      this.ports.invoke('cancel_chat', { runId: started.run_id }).catch(() => {})
      this.ports.invoke('delete_message', { conversationId: id, messageId: started.user_message.id }).catch(() => {})
      return
    }
    // The gateway took the message as a stop: no run started and the message was not kept.
    if (!started.run_id) {
      rec.resolveStopCoordinates()  // a stop under way ends with the run
      this.bubbles.drop(rec)
      this.endRun(rec)
      return
    }
    rec.lastEventAt = this.ports.now()
    const user = started.user_message ? toBubble(started.user_message) : null
    if (user) {
      this.bubbles.userStored(rec, user)
      rec.userBubbleId = user.id
      rec.userMsgId = user.id
    }
    countMessage(id, this.ports.now())
    void applyTitle(this.ports.invoke, this.transcript, id, text)
    // The run id send_chat returned wins over one that events bound before it answered.
    if (!rec.runId) rec.runId = started.run_id
    else if (rec.runId !== started.run_id) {
      const bound = rec.runId
      this.ignored.add(bound)
      this.ports.invoke('cancel_chat', { runId: bound }).catch(() => {})
      rec.runId = started.run_id
    }
    // send_chat has answered: the ids a stop waits for are all it will get.
    rec.resolveStopCoordinates()
    if (rec.stopping) this.stopping.started(rec)
  }

  // Messages stored without a run (a scheduled-job exchange): shown when their conversation is
  // open, counted, and the conversation named after its first messages.
  private showExchange(id: string, stored: Message[], text: string): void {
    if (conversationsStore.activeId === id) {
      this.ctx.hooks.stick()
      for (const m of stored) {
        const bubble = toBubble(m)
        if (bubble) this.transcript.push(bubble)
      }
    }
    for (let i = 0; i < stored.length; i++) countMessage(id, this.ports.now())
    void applyTitle(this.ports.invoke, this.transcript, id, text)
  }

  // The run record goes; the next follow-up of the conversation starts.
  private endRun(rec: RunRecord): void {
    if (this.runs.get(rec.conversationId) !== rec) return
    this.runs.delete(rec.conversationId)
    this.publishRuns()
    // The run may have read or written files that its reply names.
    if (conversationsStore.activeId === rec.conversationId) void this.outputs.refresh(rec.conversationId)
    const next = this.followUps.next(rec.conversationId)
    if (next) void this.startRun(rec.conversationId, next.text, next.attachments)
  }

  private publishRuns(): void {
    const running = new Set<string>()
    for (const [id, r] of this.runs) if (!r.stopping) running.add(id)
    setRunning(running)
    const active = conversationsStore.activeId ? this.runs.get(conversationsStore.activeId) : undefined
    this.state.activeRun = active ? { stopping: active.stopping, startedAt: active.startedAt } : null
    if (active && !active.stopping) this.stall.start()
    else this.stall.stop()
  }

  // An event of a run moves it on by one step; the controller does what the step says.
  private onRunEvent(sessionKey: string, event: RunEvent): void {
    const rec = findRun(this.runs, sessionKey, event.runId)
    const step = stepRun(rec, event, this.ports.now(), this.ignored.has(event.runId))
    if (!rec || !step.run) return
    Object.assign(rec, step.run)
    const action = step.action
    if (action.kind === 'redraw' && action.part === 'text') this.bubbles.textChanged(rec)
    else if (action.kind === 'redraw') this.bubbles.thinkingChanged(rec)
    else if (action.kind === 'finish') this.finish(rec, action.state)
    else if (action.kind === 'stopping') this.stopping.onEvent(rec, action.cleanUp)
  }

  private finish(rec: RunRecord, state: RunEnd): void {
    const id = rec.conversationId
    this.bubbles.end(rec, state)
    if (state === 'final') {
      countMessage(id, this.ports.now())
      this.notices.notify(`chat:${id}:${rec.runId ?? rec.assistantMsgId}`, id)
    }
    this.endRun(rec)
  }

  // ---- the gateway -------------------------------------------------------------------------

  // The header's restart, shown while it goes (the store's flag).
  restartGateway(): Promise<void> {
    return restartGateway(this.ports.invoke).catch((e) => console.warn('[chat] gateway restart failed', e))
  }

  // The stalled card's way out: stop the run and restart the gateway.
  async restartAndTakeBack(): Promise<void> {
    this.stop()
    await this.restartGateway()
  }

  // ---- what the view asks of the parts --------------------------------------------------------

  loadOlder(): void {
    this.paging.older()
  }

  stop(): void {
    this.stopping.stop()
  }

  retryStop(conversationId: string): void {
    this.stopping.retry(conversationId)
  }

  keepWaiting(): void {
    this.stall.keepWaiting()
  }

  editFollowUp(conversationId: string, queuedId: string, text: string): void {
    this.followUps.edit(conversationId, queuedId, text)
  }

  removeFollowUp(conversationId: string, queuedId: string): void {
    this.followUps.remove(conversationId, queuedId)
  }

  pollPass(): Promise<void> {
    return this.poller.pass()
  }

  openWorkspace(): void {
    this.outputs.openWorkspace()
  }

  openOutput(file: OutputFile): void {
    this.outputs.openOutput(file)
  }

  closePreview(): void {
    this.outputs.closePreview()
  }

  closeDock(): void {
    this.outputs.closeDock()
  }

  openTerminal(): Promise<void> {
    return this.outputs.openTerminal()
  }
}
