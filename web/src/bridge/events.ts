// Every event the shell sends to the page, with its payload.

// One step of a chat run, for the conversation the page named in `send_chat` (`sessionKey`
// is that conversation id). "delta" brings more text; the other three states end the run.
export interface ChatEvent {
  runId: string
  sessionKey: string
  state: 'delta' | 'final' | 'error' | 'aborted'
  deltaText: string // empty when the gateway sent none
  message: unknown // the gateway's message at the end of a run; null on deltas and when absent
  usage: unknown // null when absent
  seq: number
  replace?: true // on a delta: `deltaText` replaces the text so far
  errorMessage?: string // the gateway's reason, on an error
}

// The whole reasoning of a run so far (never empty); `session_key` is the conversation id.
export interface ThinkingEvent {
  run_id: string
  session_key: string
  text: string
}

// A step of the local gateway's first-run setup; a failed step gets no "done".
export interface ProvisionProgress {
  step: 'runtime' | 'provider' | 'gateway' | 'connect'
  status: 'running' | 'done'
}

export interface EventMap {
  'chat:event': ChatEvent
  'chat:thinking': ThinkingEvent
  'provision:progress': ProvisionProgress
  // The window gained (true) or lost (false) the desktop's focus.
  'window:focus': boolean
  // Files dragged onto the window from another program: 'enter'/'over' while over it,
  // 'leave' without a drop, 'drop' with the local paths of the dropped files.
  'window:drag': { type: 'enter' | 'over' | 'leave' | 'drop'; paths: string[] }
  // The tray's activity island asks the page to show that list.
  'activity-island:open': 'running' | 'pending'
}

export type EventName = keyof EventMap
export type EventPayload<E extends EventName> = EventMap[E]
