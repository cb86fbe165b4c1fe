// The count of channel pairing requests waiting for approval, refreshed while the dashboard is
// shown: at once, then every 15 s while the page is visible and every 30 s while it is hidden.
// A visibility change re-arms the timer and, when the page comes back, counts at once; so does a
// page's "count now" after it changed what is counted (an approved request, a removed sender),
// without moving the timer. Counts may overlap; only the newest one writes, and a round does not
// start while a count still runs. Only the local gateway can list pairing requests.
import { pairingAccountId } from '@/config/channelConfig'
import { isDefaultLocalGatewayUrl } from '@/logic/gatewayAddress'
import { Newest } from '@/logic/newest'
import { isObject } from '@/logic/objects'

export interface PendingCountPorts {
  gatewayUrl(): Promise<string>
  channelsStatus(): Promise<unknown>
  pairingList(channel: string, accountId: string | null): Promise<unknown>
  isVisible(): boolean
  // Calls `listener` on each visibility change; answers the function that stops it.
  onVisibilityChange(listener: () => void): () => void
  // Calls `listener` on each request to count at once; answers the function that stops it.
  onCountNow(listener: () => void): () => void
  setInterval(run: () => void, ms: number): unknown
  clearInterval(handle: unknown): void
}

// Where the counts go: the counts last written, and the write of a count (`stale`: some channel
// could not be read and keeps its last count).
export interface PendingCountTarget {
  readonly pendingByChannel: Readonly<Record<string, number>>
  setPending(byChannel: Readonly<Record<string, number>>, stale: boolean): void
}

export interface PendingCountOptions {
  visibleMs?: number
  hiddenMs?: number
}


// The channels to walk: those of `channelOrder`, then the other keys of `channelAccounts`.
function channelsOf(status: unknown): Array<[channel: string, accounts: unknown[]]> {
  const s = isObject(status) ? status : {}
  const accounts = isObject(s.channelAccounts) ? s.channelAccounts : {}
  const order = Array.isArray(s.channelOrder) ? s.channelOrder.filter((c): c is string => typeof c === 'string') : []
  const names = [...new Set([...order, ...Object.keys(accounts)])]
  return names.map((channel) => {
    const list = accounts[channel]
    return [channel, Array.isArray(list) ? list : []]
  })
}

function accountIdOf(account: unknown): string | null {
  return pairingAccountId(isObject(account) && typeof account.accountId === 'string' ? account.accountId : '')
}

function requestCount(reply: unknown): number {
  return isObject(reply) && Array.isArray(reply.requests) ? reply.requests.length : 0
}

// Starts counting into `target`; answers the function that stops it (a count still on its
// way then writes nothing).
export function startPendingCount(
  target: PendingCountTarget,
  ports: PendingCountPorts,
  { visibleMs = 15_000, hiddenMs = 30_000 }: PendingCountOptions = {},
): () => void {
  const newest = new Newest()
  let stopped = false
  let timer: unknown = null
  let running = 0

  async function count(): Promise<void> {
    const current = newest.take()
    running++
    try {
      const url = await ports.gatewayUrl()
      if (!current()) return
      if (!isDefaultLocalGatewayUrl(url)) {
        target.setPending({}, false)
        return
      }
      const status = await ports.channelsStatus()
      if (!current()) return
      const previous = target.pendingByChannel
      const next: Record<string, number> = {}
      let stale = false
      for (const [channel, accounts] of channelsOf(status)) {
        let sum = 0
        let failed = false
        for (const account of accounts) {
          try {
            sum += requestCount(await ports.pairingList(channel, accountIdOf(account)))
          } catch {
            failed = true
            break
          }
        }
        if (!current()) return
        if (!failed) next[channel] = sum
        else {
          stale = true
          if (channel in previous) next[channel] = previous[channel]
        }
      }
      target.setPending(next, stale)
    } catch {
      if (current()) target.setPending(target.pendingByChannel, true)
    } finally {
      running--
    }
  }

  // The round leaves a count that still runs alone: where listing the requests takes longer than
  // the round (a loaded machine, the command line's start), each round would otherwise overtake
  // the count before it and none would ever write.
  function round(): void {
    if (running === 0) void count()
  }

  function arm(): void {
    if (timer !== null) ports.clearInterval(timer)
    timer = ports.setInterval(round, ports.isVisible() ? visibleMs : hiddenMs)
  }

  const stopListening = ports.onVisibilityChange(() => {
    if (stopped) return
    arm()
    if (ports.isVisible()) void count()
  })
  const stopCountNow = ports.onCountNow(() => {
    if (!stopped) void count()
  })
  arm()
  void count()

  return () => {
    stopped = true
    newest.invalidate()
    stopListening()
    stopCountNow()
    if (timer !== null) ports.clearInterval(timer)
    timer = null
  }
}
