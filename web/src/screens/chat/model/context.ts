// What the chat controller and its parts share: the shell's ports, the page state every
// component draws, the transcript, the runs by conversation and the view's scroll hooks.
import { markRaw, reactive } from 'vue'
import type { SyncCronOutputsResult } from '@/bridge'
import type { GatewayMethods } from '@/bridge/gateway'
import type { Invoke, Listen } from '@/bridge/typed'
import { EFFORT_ORDER, type ReasoningEffort } from '@/logic/effort'
import { EMPTY_OUTPUTS, type OutputMap } from '@/markdown/outputFiles'
import type { OutputFile } from '@/markdown/types'
import type { ComposerDraft } from '@/screens/chat/composer/ports'
import { gatewayRestart } from '@/stores/gateway'
import type { AttentionPorts } from './attention'
import type { QueuedFollowUp } from './followUps'
import type { RunRecord } from './runs'
import type { Bubble, RecentIds } from './transcript'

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

export const NO_HOOKS: TranscriptHooks = { stick() {}, follow() {}, keepAnchor: () => () => {} }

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
    // A restart of the local gateway runs (from any page).
    get restarting(): boolean {
      return gatewayRestart.restarting
    },
    // Per conversation: the stop clean-up failure shown with Retry.
    stopNotices: {} as Record<string, string>,
    // Per conversation: the follow-ups waiting for the run.
    queues: {} as Record<string, QueuedFollowUp[]>,
    // Per conversation: a scheduled-job request being answered (its composer waits).
    cronBusy: {} as Record<string, boolean>,
    // The open conversation's run: none, running or stopping; its start and the stall card.
    activeRun: null as null | { stopping: boolean; startedAt: number },
    elapsedS: 0,
    stalled: false,
    composer: { text: '', attachments: [] } as ComposerDraft,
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

// Handed to each part of the chat controller. The controller owns a run's start and end; the
// parts reach those two steps through here.
export interface ChatContext {
  readonly ports: ChatPorts
  // The gateway's methods over the ports' invoke.
  readonly gateway: GatewayMethods
  readonly state: ChatState
  readonly transcript: Bubble[]
  // The running chat of each conversation, by conversation id.
  readonly runs: Map<string, RunRecord>
  // Runs whose events are dropped: stopped, replaced or of a deleted conversation.
  readonly ignored: RecentIds
  hooks: TranscriptHooks
  disposed: boolean
  // Shows the runs as they are now: the running set, the open conversation's run, its clock.
  publishRuns(): void
  // The run record goes; the next follow-up of its conversation starts.
  endRun(rec: RunRecord): void
}
