// The local gateway as the page knows it: whether the connection is up (read every 5 s while the
// chat follows it), whether a local gateway is installed on this machine, and its restart, which
// the chat's header, the stalled-run card, first run and every page that changes what the
// gateway reads only at its start offer. One restart at a time: a second press while one runs
// waits for that one. The status is read again after a restart, also after a failed one. A page
// that shows its own check of the gateway hears of every read (`onGatewayRead`).
import { reactive, readonly } from 'vue'
import type { Invoke } from '@/bridge/typed'

export const STATUS_INTERVAL_MS = 5_000

export interface KnownGateway {
  connected: boolean
  runtimeInstalled: boolean
}

// The connection and the runtime as last read. The chat's status poll and the Gateway page's
// reads write it.
const known = reactive<KnownGateway>({ connected: false, runtimeInstalled: false })
export const gatewayStore = readonly(known)

// Told of each read of the connection, whether or not it changed what is known: the poll's, the
// one after a restart and the Gateway page's.
const readListeners = new Set<(connected: boolean) => void>()

export function setGatewayConnected(connected: boolean): void {
  known.connected = connected
  for (const listener of [...readListeners]) listener(connected)
}

// Answers the function that stops listening (calling it twice is harmless).
export function onGatewayRead(listener: (connected: boolean) => void): () => void {
  const entry = (connected: boolean) => listener(connected)
  readListeners.add(entry)
  return () => {
    readListeners.delete(entry)
  }
}

export function setRuntimeInstalled(installed: boolean): void {
  known.runtimeInstalled = installed
}

const restartState = reactive({ restarting: false })
// True while a restart runs.
export const gatewayRestart = readonly(restartState)

// The status poll: the shell it reads through while it runs.
let follower: { invoke: Invoke; timer: ReturnType<typeof setInterval> } | null = null
let restarting: Promise<void> | null = null

async function readStatus(invoke: Invoke): Promise<void> {
  let connected = false
  try {
    connected = (await invoke('gateway_status')).kind === 'connected'
  } catch {
    // not connected
  }
  setGatewayConnected(connected)
}

// Reads the status now and every 5 s, and once whether the runtime is installed, until the
// returned function is called.
export function followGateway(invoke: Invoke): () => void {
  stopFollowing()
  const timer = setInterval(() => void readStatus(invoke), STATUS_INTERVAL_MS)
  const me = { invoke, timer }
  follower = me
  void readStatus(invoke)
  invoke('gateway_runtime_status')
    .then((r) => (known.runtimeInstalled = r.installed === true))
    .catch((e) => console.debug('[gateway] runtime status unavailable', e))
  return () => {
    if (follower === me) stopFollowing()
  }
}

function stopFollowing(): void {
  if (follower) clearInterval(follower.timer)
  follower = null
}

// Restarts the local gateway; answers once it has been restarted (and the status read again
// while the poll runs), or rejects with the shell's failure text.
export function restartGateway(invoke: Invoke): Promise<void> {
  restarting ??= (async () => {
    restartState.restarting = true
    let failure: { reason: unknown } | null = null
    try {
      await invoke('gateway_restart')
    } catch (reason) {
      failure = { reason }
    } finally {
      restartState.restarting = false
    }
    try {
      if (follower) await readStatus(follower.invoke)
    } finally {
      restarting = null
    }
    if (failure) throw failure.reason
  })()
  return restarting
}

// Tests start from the state they need.
export function seedGatewayForTest(patch: Partial<KnownGateway>): void {
  Object.assign(known, patch)
}
