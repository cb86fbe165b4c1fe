// The local gateway card: start, stop and restart, the agent memory and start-at-login switches,
// the upgrade, the two repairs, removal and the logs. Each kind of action has its own busy flag
// and is ignored while it runs; start, stop, restart and the two switches share one. After an
// operation the runtime is read again and the gateway probed. Background reads log and keep what
// they had.
import type { GatewayRuntimeUpgradeStatus } from '@/bridge/records'
import { refusalMessage } from '@/logic/gwerr'
import { Newest } from '@/logic/newest'
import type { GatewayContext } from './gatewayContext'
import { removeLocked, type Note } from './gatewayRules'

export interface LocalGatewayState {
  upgrade: GatewayRuntimeUpgradeStatus | null
  // The switches' values; null until read (the switch stays disabled).
  autostart: boolean | null
  agentMemory: boolean | null
  // Start, stop, restart and the two switches.
  gatewayBusy: boolean
  upgrading: boolean
  safeRepairing: boolean
  repairRunning: boolean
  removing: boolean
  // Remove was clicked once: the next click removes.
  removeArmed: boolean
  gatewayError: string | null
  // What a repair says, shown with "Restart app".
  repairNotice: Note | null
  removeError: string | null
  logsOpen: boolean
  // The log text; null while it is being read.
  logsText: string | null
}

export function initialLocalGateway(): LocalGatewayState {
  return {
    upgrade: null,
    autostart: null,
    agentMemory: null,
    gatewayBusy: false,
    upgrading: false,
    safeRepairing: false,
    repairRunning: false,
    removing: false,
    removeArmed: false,
    gatewayError: null,
    repairNotice: null,
    removeError: null,
    logsOpen: false,
    logsText: null,
  }
}

export function createLocalGatewayCard(ctx: GatewayContext) {
  const { state, ports } = ctx
  const logReads = new Newest()

  async function readUpgrade(): Promise<void> {
    try {
      const upgrade = await ports.upgradeStatus()
      if (!ctx.disposed) state.upgrade = upgrade
    } catch (e) {
      console.warn('[gateway] upgrade status failed', e)
    }
  }

  // The switches' values; a failed read leaves the switch unknown (and disabled).
  async function readSwitches(): Promise<void> {
    const read = (value: Promise<boolean>, put: (on: boolean) => void) =>
      value.then(
        (on) => {
          if (!ctx.disposed) put(on === true)
        },
        () => {},
      )
    await Promise.all([
      read(ports.autostartEnabled(), (on) => (state.autostart = on)),
      read(ports.agentMemory(), (on) => (state.agentMemory = on)),
    ])
  }

  // Start, stop, restart and the switches: one at a time; then the runtime is read again and
  // the gateway probed.
  async function gatewayOp(run: () => Promise<void>): Promise<void> {
    if (state.gatewayBusy || ctx.disposed) return
    state.gatewayBusy = true
    state.gatewayError = null
    try {
      await run()
    } catch (e) {
      state.gatewayError = refusalMessage(e)
    }
    try {
      await ctx.readRuntime()
    } finally {
      state.gatewayBusy = false
    }
    await ctx.probe()
  }

  const start = () =>
    gatewayOp(async () => {
      await ports.start()
    })
  const stop = () =>
    gatewayOp(async () => {
      await ports.stop()
    })
  const restart = () =>
    gatewayOp(async () => {
      await ports.restart()
    })

  // The gateway reads the memory setting when it starts: a running one is restarted.
  function toggleAgentMemory(): Promise<void> {
    const current = state.agentMemory
    if (current === null) return Promise.resolve()
    return gatewayOp(async () => {
      await ports.setAgentMemory(!current)
      state.agentMemory = !current
      if (state.runtime?.running) await ports.restart()
    })
  }

  function toggleAutostart(): Promise<void> {
    const current = state.autostart
    if (current === null) return Promise.resolve()
    return gatewayOp(async () => {
      await ports.setAutostart(!current)
      state.autostart = !current
    })
  }

  async function upgrade(): Promise<void> {
    if (state.upgrading || ctx.disposed) return
    state.upgrading = true
    state.gatewayError = null
    try {
      await ports.upgrade()
    } catch (e) {
      state.gatewayError = refusalMessage(e)
    }
    try {
      await ctx.readRuntime()
      await readUpgrade()
    } finally {
      state.upgrading = false
    }
    await ctx.probe()
  }

  async function safeRepair(): Promise<void> {
    if (state.safeRepairing || state.gatewayBusy || ctx.disposed) return
    state.safeRepairing = true
    state.gatewayError = null
    try {
      const outcome = await ports.safeRepair()
      if (typeof outcome?.message === 'string' && outcome.message !== '') state.repairNotice = { text: outcome.message }
    } catch (e) {
      state.gatewayError = refusalMessage(e)
    }
    try {
      await ctx.readRuntime()
    } finally {
      state.safeRepairing = false
    }
    await ctx.probe()
  }

  async function forceRepair(): Promise<void> {
    if (state.repairRunning || ctx.disposed) return
    state.repairRunning = true
    state.gatewayError = null
    try {
      await ports.forceRepair()
      state.repairNotice = { key: 'settings.gwRepairLaunched' }
    } catch (e) {
      state.gatewayError = refusalMessage(e)
    } finally {
      state.repairRunning = false
    }
  }

  // Answers only when the program could not restart itself.
  async function restartApp(): Promise<void> {
    try {
      await ports.restartApp()
    } catch (e) {
      state.gatewayError = refusalMessage(e)
    }
  }

  // The first click arms; the second removes. Leaving the page disarms (the state goes with it).
  // Ignored while another operation on the local gateway runs.
  async function remove(): Promise<void> {
    if (state.removing || removeLocked(state) || ctx.disposed) return
    if (!state.removeArmed) {
      state.removeArmed = true
      return
    }
    state.removeArmed = false
    state.removing = true
    state.removeError = null
    try {
      await ports.uninstall()
    } catch (e) {
      state.removeError = refusalMessage(e)
    }
    try {
      await ctx.readRuntime()
    } finally {
      state.removing = false
    }
    await ctx.probe()
  }

  async function toggleLogs(): Promise<void> {
    if (state.logsOpen) {
      state.logsOpen = false
      logReads.invalidate()
      return
    }
    const current = logReads.take()
    state.logsOpen = true
    state.logsText = null
    let text: string
    try {
      const read = await ports.logs()
      text = typeof read === 'string' ? read : ''
    } catch (e) {
      text = refusalMessage(e)
    }
    if (current() && !ctx.disposed) state.logsText = text
  }

  function dispose(): void {
    logReads.invalidate()
  }

  return {
    readUpgrade,
    readSwitches,
    start,
    stop,
    restart,
    toggleAgentMemory,
    toggleAutostart,
    upgrade,
    safeRepair,
    forceRepair,
    restartApp,
    remove,
    toggleLogs,
    dispose,
  }
}
