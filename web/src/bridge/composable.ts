// A component's subscription to a shell event: it listens from mount until its scope ends
// (unmount), and a handler never runs once the component is gone.
import { onMounted, onScopeDispose } from 'vue'
import type { Unlisten } from './bridge'
import type { EventName } from './events'
import type { Listen, ShellEventHandler } from './typed'

export type UseBridgeEvent = <E extends EventName>(name: E, handler: ShellEventHandler<E>) => void

export function makeUseBridgeEvent(listen: Listen): UseBridgeEvent {
  return (name, handler) => {
    let unlisten: Unlisten | null = null
    let disposed = false
    onMounted(async () => {
      try {
        const stop = await listen(name, (e) => {
          if (!disposed) handler(e)
        })
        // Unmounted while the subscription was on its way: end it at once.
        if (disposed) stop()
        else unlisten = stop
      } catch (e) {
        console.error(`[bridge] listening to ${name} failed`, e)
      }
    })
    onScopeDispose(() => {
      disposed = true
      unlisten?.()
      unlisten = null
    })
  }
}
