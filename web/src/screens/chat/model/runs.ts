// A chat run as the page tracks it, from send to its end or stop, and the step that moves a
// run on by one of its events.
//
// Run records, timestamps and streamed text are plain objects: a delta touches nothing reactive
// until the next animation frame writes the text so far into the streaming bubble.
import { shallowReactive } from 'vue'
import type { ChatEvent, CommandArgs, ThinkingEvent } from '@/bridge'
import { effortToSend } from '@/logic/effort'
import { gatewayText } from '@/screens/chat/composer/manifest'
import { preferencesStore } from '@/stores/preferences'
import type { ChatState } from './context'
import { PENDING_USER_PREFIX, STREAMING_PREFIX, type Bubble } from './transcript'

// What an event can change of a run.
export interface RunProgress {
  // Bound by the first event or by send_chat's answer, whichever comes first.
  runId: string | null
  text: string
  thinking: string
  lastEventAt: number
  stopping: boolean
}

export interface RunRecord extends RunProgress {
  conversationId: string
  assistantMsgId: string
  startedAt: number
  userBubbleId: string
  userMsgId: string | null
  // Stopping waits for both ids (run and stored user message), or for send_chat's answer,
  // before it cancels the run.
  stopCoordinatesReady: Promise<void>
  resolveStopCoordinates: () => void
  stopCleanupPromise: Promise<void> | null
  contextIsolated: boolean
  stopPartialPersisted: boolean
  stopDisplayText: string
}

// A new run of a conversation, before send_chat was asked.
export function newRun(conversationId: string, ports: { uuid8(): string; now(): number }): RunRecord {
  const now = ports.now()
  let resolveStopCoordinates = () => {}
  const stopCoordinatesReady = new Promise<void>((resolve) => (resolveStopCoordinates = resolve))
  return {
    conversationId,
    runId: null,
    assistantMsgId: `${STREAMING_PREFIX}${ports.uuid8()}`,
    text: '',
    thinking: '',
    startedAt: now,
    lastEventAt: now,
    userBubbleId: `${PENDING_USER_PREFIX}${ports.uuid8()}`,
    userMsgId: null,
    stopping: false,
    stopCoordinatesReady,
    resolveStopCoordinates,
    stopCleanupPromise: null,
    contextIsolated: false,
    stopPartialPersisted: false,
    stopDisplayText: '',
  }
}

// What send_chat gets for a message: the typed text (the stored message keeps it), the
// reasoning asked for, and with attachments the gateway's text, which tells the agent about them.
export function sendChatArgs(
  conversationId: string,
  text: string,
  attachments: unknown[],
  capability: ChatState['capability'],
): CommandArgs<'send_chat'> {
  const effort = capability.reasoning ? effortToSend(preferencesStore.effort, capability.efforts) : undefined
  const gatewayMessage = gatewayText(text, attachments)
  return {
    conversationId,
    message: text,
    attachments,
    thinking: preferencesStore.showThinking,
    effort,
    ...(gatewayMessage !== text ? { gatewayMessage } : {}),
  }
}

// The run an event belongs to: the one of its conversation, else the one bound to its run id.
export function findRun(runs: ReadonlyMap<string, RunRecord>, sessionKey: string, runId: string): RunRecord | undefined {
  const bySession = runs.get(sessionKey)
  if (bySession) return bySession
  if (!runId) return undefined
  for (const r of runs.values()) if (r.runId === runId) return r
  return undefined
}

// The bubble of a run's reply: the text so far, or what a stopped run shows.
export function streamingBubble(rec: RunRecord): Bubble {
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

// One event of a run: a chat event (text, possibly its end) or the whole reasoning so far.
export type RunEvent =
  | { kind: 'chat'; runId: string; state: ChatEvent['state']; deltaText?: string; replace?: boolean }
  | { kind: 'thinking'; runId: string; text: string }

export function chatRunEvent(e: ChatEvent): RunEvent {
  return { kind: 'chat', runId: e.runId, state: e.state, deltaText: e.deltaText, replace: e.replace }
}

export function thinkingRunEvent(e: ThinkingEvent): RunEvent {
  return { kind: 'thinking', runId: e.run_id, text: e.text }
}

export type RunEnd = Exclude<ChatEvent['state'], 'delta'>

// What the controller does after an event.
export type RunAction =
  | { kind: 'nothing' }
  // Write the text (or the reasoning) into the streaming bubble.
  | { kind: 'redraw'; part: 'text' | 'thinking' }
  // The run ended in this state.
  | { kind: 'finish'; state: RunEnd }
  // The run is being stopped: the stopping logic takes the event; a chat event may let the
  // stop's clean-up go once both ids are known.
  | { kind: 'stopping'; cleanUp: boolean }

export interface RunStep {
  // The run's progress after the event; none when the event changed nothing.
  run?: RunProgress
  action: RunAction
}

// Moves a run on by one event at `now`. `run` is the run the event belongs to (none when no
// run matches); `ignored` says the event's run id is one whose events are dropped.
export function stepRun(run: RunProgress | undefined, event: RunEvent, now: number, ignored: boolean): RunStep {
  if (ignored || !run) return { action: { kind: 'nothing' } }
  const next = progressOf(run)
  if (run.stopping) {
    if (!next.runId && event.runId) next.runId = event.runId
    return { run: next, action: { kind: 'stopping', cleanUp: event.kind === 'chat' } }
  }
  next.lastEventAt = now
  if (event.kind === 'thinking') {
    next.thinking = event.text
    return { run: next, action: { kind: 'redraw', part: 'thinking' } }
  }
  if (!next.runId && event.runId) next.runId = event.runId
  const delta = event.deltaText ?? ''
  next.text = event.replace === true ? delta : next.text + delta
  if (event.state === 'delta') return { run: next, action: { kind: 'redraw', part: 'text' } }
  return { run: next, action: { kind: 'finish', state: event.state } }
}

function progressOf(run: RunProgress): RunProgress {
  return { runId: run.runId, text: run.text, thinking: run.thinking, lastEventAt: run.lastEventAt, stopping: run.stopping }
}
