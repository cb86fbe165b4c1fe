// The page's bridge to the shell, bound to the script message handler the shell injects.
import { createBridge, type BridgeHost, type Post } from './bridge'
import { makeUseBridgeEvent } from './composable'
import { gatewayMethods } from './gateway'
import { typedBridge } from './typed'
import { commandWrappers } from './wrappers'

export type { BridgeEvent, EventHandler, Unlisten } from './bridge'
export { NO_SHELL } from './bridge'
export type { CommandArgs, CommandMap, CommandName, CommandResult } from './commands'
export type { EventMap, EventName, EventPayload } from './events'
export type * from './records'
export type { ChatEvent, ProvisionProgress, ThinkingEvent } from './events'
export type { ShellEvent, ShellEventHandler } from './typed'
export type { GatewayMethods, GatewayRequest } from './gateway'
export type * from './gatewayMethodMap'
export type { CronImportListener } from './wrappers'
export { REMOVAL_UNCONFIRMED, onCronImport } from './wrappers'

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

export const {
  invoke,
  listen,
  open,
  drawn,
  windowFocused,
  requestAttention,
  appVersion,
  updaterCheck,
  updaterInstall,
} = typedBridge(raw)
// useBridgeEvent('chat:event', (e) => ...) in a component's setup: listens while it is mounted.
export const useBridgeEvent = makeUseBridgeEvent(listen)
// The gateway's methods (`gateway.configGet()`, …) and the commands that do more than invoke.
export const gateway = gatewayMethods(invoke)
export const commands = commandWrappers(invoke)
