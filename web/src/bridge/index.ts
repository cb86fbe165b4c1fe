// The page's bridge to the shell, bound to the script message handler the shell injects.
import { createBridge, type Bridge, type BridgeHost, type Post } from './bridge'

export type { BridgeEvent, EventHandler, Unlisten } from './bridge'
export { NO_SHELL } from './bridge'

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

const bridge: Bridge = createBridge(nativePost)
window.__vel = bridge.host

export const invoke = bridge.invoke
export const listen = bridge.listen
export const open = bridge.open
