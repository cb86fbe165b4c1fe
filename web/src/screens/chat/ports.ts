// The chat view's ports onto the real shell: the bridge's commands and events, the window's
// focus and attention built-ins, animation frames and page marks.
import { commands, invoke, listen, onCronImport, requestAttention, windowFocused } from '@/bridge'
import type { ChatPorts } from './model/context'

function hex8(): string {
  const bytes = new Uint8Array(4)
  crypto.getRandomValues(bytes)
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('')
}

export function shellPorts(): ChatPorts {
  return {
    invoke,
    listen,
    syncCronOutputs: () => commands.syncCronOutputs(),
    onCronImport,
    listenFocus: (handler) => listen('window:focus', (e) => handler(e.payload === true)),
    attention: {
      isFocused: windowFocused,
      setAttention: (on) => requestAttention(on ? 'informational' : null),
      now: () => Date.now(),
    },
    frame: (callback) => void requestAnimationFrame(() => callback()),
    uuid8: hex8,
    now: () => Date.now(),
    mark: (name) => {
      try {
        performance.mark(name)
      } catch {
        // marks are only read by measurements
      }
    },
  }
}
