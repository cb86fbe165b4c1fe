// The one way the page talks to the shell: invoke a command, listen to an event, open a URL.
//
// Page to shell: one JSON text per message, posted to the script message handler that the
// shell registers as `velmora`:
//   {"kind":"invoke","id":<n>,"cmd":"<name>","args":{...}}
// Shell to page: the shell evaluates calls on `window.__vel`, always with JSON *texts* as
// string arguments (never bare JSON), so that every payload, strings included, has one reading:
//   window.__vel.reply(<id>, <ok>, "<JSON text of the value, or of the failure text>")
//   window.__vel.emit("<event name>", "<JSON text of the payload>")
// web/README.md describes the contract in full.

export interface BridgeEvent<T> {
  event: string
  payload: T
}
export type EventHandler<T> = (event: BridgeEvent<T>) => void
export type Unlisten = () => void

// What the shell calls on the page (installed as `window.__vel`).
export interface BridgeHost {
  reply(id: number, ok: boolean, json: string): void
  emit(name: string, json: string): void
}

export interface Bridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>
  listen<T = unknown>(name: string, handler: EventHandler<T>): Promise<Unlisten>
  open(url: string): Promise<void>
  // Tells the shell the first screen is on the display: {"kind":"drawn","screen":…}, no answer.
  drawn(screen: string): void
  host: BridgeHost
}

// Sends one message text to the shell; undefined when no shell is there (a plain browser).
export type Post = ((message: string) => void) | undefined

// The text every invoke rejects with when the page does not run inside the shell.
export const NO_SHELL = 'velmora shell bridge unavailable'

interface Pending {
  resolve: (value: unknown) => void
  reject: (reason: unknown) => void
}

// `post` is looked up at every call, so a handler the shell registers late still counts.
export function createBridge(post: () => Post): Bridge {
  let nextId = 1
  const pending = new Map<number, Pending>()
  const listeners = new Map<string, Set<EventHandler<unknown>>>()

  function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const send = post()
    if (!send) return Promise.reject(NO_SHELL)
    const id = nextId++
    // JSON.stringify leaves out arguments whose value is undefined, as the commands expect.
    const message = JSON.stringify({ kind: 'invoke', id, cmd, args })
    return new Promise<T>((resolve, reject) => {
      pending.set(id, { resolve: resolve as (value: unknown) => void, reject })
      try {
        send(message)
      } catch (e) {
        pending.delete(id)
        reject(e instanceof Error ? e.message : String(e))
      }
    })
  }

  function listen<T>(name: string, handler: EventHandler<T>): Promise<Unlisten> {
    let set = listeners.get(name)
    if (!set) {
      set = new Set()
      listeners.set(name, set)
    }
    // Each subscription is its own entry, even when the same function listens twice.
    const entry: EventHandler<unknown> = (e) => handler(e as BridgeEvent<T>)
    set.add(entry)
    const unlisten = () => {
      const current = listeners.get(name)
      if (!current) return
      current.delete(entry)
      if (current.size === 0) listeners.delete(name)
    }
    return Promise.resolve(unlisten)
  }

  async function open(url: string): Promise<void> {
    await invoke<null>('plugin:shell|open', { path: url })
  }

  function drawn(screen: string): void {
    try {
      post()?.(JSON.stringify({ kind: 'drawn', screen }))
    } catch {
      // only a measurement reads it
    }
  }

  const host: BridgeHost = {
    reply(id, ok, json) {
      const p = pending.get(id)
      if (!p) {
        console.debug(`[bridge] reply for unknown call ${id}`)
        return
      }
      pending.delete(id)
      let value: unknown
      try {
        value = JSON.parse(json)
      } catch {
        p.reject(`malformed reply from the shell: ${json}`)
        return
      }
      if (ok) p.resolve(value)
      else p.reject(typeof value === 'string' ? value : JSON.stringify(value))
    },
    emit(name, json) {
      const set = listeners.get(name)
      if (!set || set.size === 0) return
      let payload: unknown
      try {
        payload = JSON.parse(json)
      } catch {
        console.error(`[bridge] malformed payload of event ${name}`)
        return
      }
      // A copy, so that a handler that unlistens (or listens) while we call does not disturb
      // this round; one handler that throws does not keep the others from the event.
      for (const handler of [...set]) {
        try {
          handler({ event: name, payload })
        } catch (e) {
          console.error(`[bridge] handler of ${name} failed`, e)
        }
      }
    },
  }

  return { invoke, listen, open, drawn, host }
}
