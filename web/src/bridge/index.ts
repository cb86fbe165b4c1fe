// The page's bridge to the shell, bound to the script message handler the shell injects.
import { createBridge, type BridgeHost, type Post } from './bridge'
import { makeUseBridgeEvent } from './composable'
import { typedBridge } from './typed'

export type { BridgeEvent, EventHandler, Unlisten } from './bridge'
export { NO_SHELL } from './bridge'
export type { CommandArgs, CommandMap, CommandName, CommandResult } from './commands'
export type { EventMap, EventName, EventPayload } from './events'
export type * from './records'
export type { ChatEvent, ProvisionProgress, ThinkingEvent } from './events'
export type { ShellEvent, ShellEventHandler } from './typed'

declare global {
  interface Window {
    webkit?: { messageHandlers?: { velmora?: { postMessage(message: string): void } } }
    __vel?: BridgeHost
  }
}

function nativePost(): Post {
  const handler = window.webkit?.messageHandlers?.velmora
  return handler ? (message) => handler.postMessage(message) : undefined
}

const raw = createBridge(nativePost)
window.__vel = raw.host

export const { invoke, listen, open } = typedBridge(raw)
// useBridgeEvent('chat:event', (e) => ...) in a component's setup: listens while it is mounted.
export const useBridgeEvent = makeUseBridgeEvent(listen)
