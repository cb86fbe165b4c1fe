// The Gateway page: which gateway the program talks to (the URL, its reachability, the gateways
// announced on the LAN), the local gateway (start, stop, restart, logs, upgrade, repairs,
// removal, agent memory, start at login), the pairing with the gateway and this device's pairing
// id. The page draws `state`; everything outside it comes through `GatewayPorts`.
//
// Each kind of action has its own busy flag and is ignored while it runs; start, stop, restart
// and the two switches share one. Background reads log and keep what they had. Bad input loses
// nothing: a refused URL stays in the field and a failed pairing keeps its code. A failure is
// shown in its own words: the gateway-failure table reads "token expired" as the sign-in's,
// which here would be the pairing code's or the gateway's.
import { reactive } from 'vue'
import type {
  GatewayCandidate,
  GatewayProbe,
  GatewayRuntimeStatus,
  GatewayRuntimeUpgradeStatus,
  GatewayStatus,
  SafeRepairOutcome,
} from '@/bridge/records'
import type { Invoke } from '@/bridge/typed'
import { restartGateway } from '@/stores/gateway'
import { webSocketUrl } from '@/logic/gatewayAddress'
import { refusalMessage } from '@/logic/gwerr'
import { Newest } from '@/logic/newest'
import { LAN_SCAN_MS, OPENCLAW_INSTALL_URL, removeLocked, type Note } from './gatewayRules'

// What the rest of the program knows about the gateway (the chat's header reads it).
export interface SharedGatewayState {
  connected: boolean
  runtimeInstalled: boolean
}

export interface GatewayPorts {
  platformTag(): Promise<string>
  gatewayUrl(): Promise<string>
  setGatewayUrl(url: string): Promise<unknown>
  isPaired(): Promise<boolean>
  status(): Promise<GatewayStatus>
  probe(): Promise<GatewayProbe>
  runtimeStatus(): Promise<GatewayRuntimeStatus>
  upgradeStatus(): Promise<GatewayRuntimeUpgradeStatus>
  upgrade(): Promise<unknown>
  start(): Promise<unknown>
  stop(): Promise<unknown>
  restart(): Promise<unknown>
  safeRepair(): Promise<SafeRepairOutcome>
  forceRepair(): Promise<unknown>
  restartApp(): Promise<unknown>
  uninstall(): Promise<unknown>
  logs(): Promise<string>
  autostartEnabled(): Promise<boolean>
  setAutostart(enabled: boolean): Promise<unknown>
  agentMemory(): Promise<boolean>
  setAgentMemory(enabled: boolean): Promise<unknown>
  deviceId(): Promise<string | null>
  pair(bootstrapToken: string): Promise<GatewayStatus>
  unpair(): Promise<unknown>
  discover(timeoutMs: number): Promise<GatewayCandidate[]>
  openUrl(url: string): Promise<unknown>
  shared: SharedGatewayState
}

export function gatewayPorts(invoke: Invoke, shared: SharedGatewayState): GatewayPorts {
  return {
    platformTag: () => invoke('platform_tag'),
    gatewayUrl: () => invoke('gateway_url'),
    setGatewayUrl: (url) => invoke('set_gateway_url', { url }),
    isPaired: () => invoke('is_gateway_paired'),
    status: () => invoke('gateway_status'),
    probe: () => invoke('probe_gateway_url'),
    runtimeStatus: () => invoke('gateway_runtime_status'),
    upgradeStatus: () => invoke('gateway_runtime_upgrade_status'),
    upgrade: () => invoke('upgrade_gateway_runtime'),
    start: () => invoke('gateway_start'),
    stop: () => invoke('gateway_stop'),
    restart: () => restartGateway(invoke),
    safeRepair: () => invoke('safe_repair_gateway'),
    forceRepair: () => invoke('repair_gateway'),
    restartApp: () => invoke('restart_app'),
    uninstall: () => invoke('uninstall_local_gateway'),
    logs: () => invoke('gateway_logs'),
    autostartEnabled: () => invoke('gateway_autostart_enabled'),
    setAutostart: (enabled) => invoke('set_gateway_autostart', { enabled }),
    agentMemory: () => invoke('agent_memory'),
    setAgentMemory: (enabled) => invoke('set_agent_memory', { enabled }),
    deviceId: () => invoke('pairing_device_id'),
    pair: (bootstrapToken) => invoke('pair_gateway', { bootstrapToken }),
    unpair: () => invoke('unpair_gateway'),
    discover: (timeoutMs) => invoke('discover_lan_gateways', { timeoutMs }),
    openUrl: (url) => invoke('open_url', { url }),
    shared,
  }
}

export interface GatewayPageState {
  platform: string
  // The URL in force, and the text in the URL field.
  savedUrl: string
  draftUrl: string
  // A device token for the gateway is stored.
  paired: boolean
  status: GatewayStatus
  // The last probe of the URL in force; none before the first or after a URL change.
  probe: GatewayProbe | null
  probing: boolean
  runtime: GatewayRuntimeStatus | null
  upgrade: GatewayRuntimeUpgradeStatus | null
  // The switches' values; null until read (the switch stays disabled).
  autostart: boolean | null
  agentMemory: boolean | null
  deviceId: string | null

  applyingUrl: boolean
  scanning: boolean
  // Start, stop, restart and the two switches.
  gatewayBusy: boolean
  upgrading: boolean
  safeRepairing: boolean
  repairRunning: boolean
  removing: boolean
  pairingBusy: boolean
  // Remove was clicked once: the next click removes.
  removeArmed: boolean

  urlError: Note | null
  scanError: Note | null
  gatewayError: string | null
  // What a repair says, shown with "Restart app".
  repairNotice: Note | null
  removeError: string | null
  pairError: string | null

  // The last scan's gateways; none before a scan.
  lanResults: GatewayCandidate[] | null
  logsOpen: boolean
  // The log text; null while it is being read.
  logsText: string | null
  pairCode: string
}

function initialState(): GatewayPageState {
  return {
    platform: 'linux',
    savedUrl: '',
    draftUrl: '',
    paired: false,
    status: { kind: 'disconnected' },
    probe: null,
    probing: false,
    runtime: null,
    upgrade: null,
    autostart: null,
    agentMemory: null,
    deviceId: null,
    applyingUrl: false,
    scanning: false,
    gatewayBusy: false,
    upgrading: false,
    safeRepairing: false,
    repairRunning: false,
    removing: false,
    pairingBusy: false,
    removeArmed: false,
    urlError: null,
    scanError: null,
    gatewayError: null,
    repairNotice: null,
    removeError: null,
    pairError: null,
    lanResults: null,
    logsOpen: false,
    logsText: null,
    pairCode: '',
  }
}

export function createGatewayPage(ports: GatewayPorts) {
  const state = reactive<GatewayPageState>(initialState())
  // A URL change makes a probe still on its way stale: it answers for the old gateway.
  const probes = new Newest()
  const logReads = new Newest()
  let disposed = false

  function setStatus(status: GatewayStatus): void {
    state.status = status
    ports.shared.connected = status.kind === 'connected'
  }

  // ---- reads ------------------------------------------------------------------------------------

  async function probe(): Promise<void> {
    if (state.probing || disposed) return
    const current = probes.take()
    state.probing = true
    try {
      const seen = await ports.probe()
      if (!current() || disposed) return
      state.probe = seen
      if (seen.state === 'connected' && seen.paired) state.paired = true
    } catch (e) {
      if (current()) console.warn('[gateway] probe failed', e)
    } finally {
      if (current()) state.probing = false
    }
  }

  async function readRuntime(): Promise<void> {
    try {
      const runtime = await ports.runtimeStatus()
      if (disposed) return
      state.runtime = runtime
      ports.shared.runtimeInstalled = runtime.installed === true
    } catch (e) {
      console.warn('[gateway] runtime status failed', e)
    }
  }

  async function readUpgrade(): Promise<void> {
    try {
      const upgrade = await ports.upgradeStatus()
      if (!disposed) state.upgrade = upgrade
    } catch (e) {
      console.warn('[gateway] upgrade status failed', e)
    }
  }

  // The switches' values; a failed read leaves the switch unknown (and disabled).
  async function readSwitches(): Promise<void> {
    const read = (value: Promise<boolean>, put: (on: boolean) => void) =>
      value.then(
        (on) => {
          if (!disposed) put(on === true)
        },
        () => {},
      )
    await Promise.all([
      read(ports.autostartEnabled(), (on) => (state.autostart = on)),
      read(ports.agentMemory(), (on) => (state.agentMemory = on)),
    ])
  }

  async function readDeviceId(): Promise<void> {
    try {
      const id = await ports.deviceId()
      if (!disposed) state.deviceId = typeof id === 'string' && id !== '' ? id : null
    } catch {
      // shown as none
    }
  }

  // What the page needs first, all at once; each value that arrives is shown.
  async function readBoot(): Promise<void> {
    const [platform, url, paired, status] = await Promise.allSettled([
      ports.platformTag(),
      ports.gatewayUrl(),
      ports.isPaired(),
      ports.status(),
    ])
    if (disposed) return
    if (platform.status === 'fulfilled' && typeof platform.value === 'string') state.platform = platform.value
    if (url.status === 'fulfilled' && typeof url.value === 'string') {
      // text typed before the answer came is kept
      if (state.draftUrl === state.savedUrl) state.draftUrl = url.value
      state.savedUrl = url.value
    }
    if (paired.status === 'fulfilled') state.paired = paired.value === true
    if (status.status === 'fulfilled') setStatus(status.value)
    const failed = [platform, url, paired, status].find((r) => r.status === 'rejected')
    if (failed) console.warn('[gateway] boot metadata failed', (failed as PromiseRejectedResult).reason)
  }

  // On showing the page: the boot reads, then the others without waiting for one another.
  async function load(): Promise<void> {
    const deviceId = readDeviceId()
    await readBoot()
    if (disposed) return
    await Promise.all([probe(), readRuntime(), readUpgrade(), readSwitches(), deviceId])
  }

  // ---- the URL ----------------------------------------------------------------------------------

  // Stores `text` as the URL in force when it is a WebSocket URL; the pairing and the last probe
  // belonged to the old gateway. Answers whether it was stored.
  async function applyUrl(text: string): Promise<boolean> {
    if (state.applyingUrl || disposed) return false
    const url = webSocketUrl(text)
    if (url === null) {
      state.urlError = { key: 'settings.enterWsUrl' }
      return false
    }
    state.applyingUrl = true
    state.urlError = null
    try {
      await ports.setGatewayUrl(url)
      if (disposed) return false
      state.savedUrl = url
      state.draftUrl = url
      state.paired = false
      setStatus({ kind: 'disconnected' })
      probes.invalidate()
      state.probe = null
      state.probing = false
      void probe()
      return true
    } catch (e) {
      state.urlError = { text: refusalMessage(e) }
      return false
    } finally {
      state.applyingUrl = false
    }
  }

  function apply(): Promise<boolean> {
    return applyUrl(state.draftUrl)
  }

  function resetUrl(): void {
    state.draftUrl = state.savedUrl
    state.urlError = null
  }

  async function scan(): Promise<void> {
    if (state.scanning || disposed) return
    state.scanning = true
    state.scanError = null
    try {
      const found = await ports.discover(LAN_SCAN_MS)
      state.lanResults = Array.isArray(found) ? found : []
    } catch (e) {
      state.lanResults = null
      state.scanError = { key: 'settings.scanFailed', values: { error: refusalMessage(e) } }
    } finally {
      state.scanning = false
    }
  }

  // A LAN result is what some machine announced: it goes through the same check as a typed URL,
  // and one that fails it changes nothing but the message.
  async function chooseLanResult(result: GatewayCandidate): Promise<void> {
    if (state.applyingUrl) return
    if (webSocketUrl(result.url) === null) {
      state.urlError = { key: 'settings.enterWsUrl' }
      return
    }
    state.draftUrl = result.url
    if (await applyUrl(result.url)) state.lanResults = null
  }

  // ---- the local gateway ------------------------------------------------------------------------

  // Start, stop, restart and the switches: one at a time; then the runtime is read again and
  // the gateway probed.
  async function gatewayOp(run: () => Promise<void>): Promise<void> {
    if (state.gatewayBusy || disposed) return
    state.gatewayBusy = true
    state.gatewayError = null
    try {
      await run()
    } catch (e) {
      state.gatewayError = refusalMessage(e)
    }
    try {
      await readRuntime()
    } finally {
      state.gatewayBusy = false
    }
    await probe()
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
    if (state.upgrading || disposed) return
    state.upgrading = true
    state.gatewayError = null
    try {
      await ports.upgrade()
    } catch (e) {
      state.gatewayError = refusalMessage(e)
    }
    try {
      await readRuntime()
      await readUpgrade()
    } finally {
      state.upgrading = false
    }
    await probe()
  }

  async function safeRepair(): Promise<void> {
    if (state.safeRepairing || state.gatewayBusy || disposed) return
    state.safeRepairing = true
    state.gatewayError = null
    try {
      const outcome = await ports.safeRepair()
      if (typeof outcome?.message === 'string' && outcome.message !== '') state.repairNotice = { text: outcome.message }
    } catch (e) {
      state.gatewayError = refusalMessage(e)
    }
    try {
      await readRuntime()
    } finally {
      state.safeRepairing = false
    }
    await probe()
  }

  async function forceRepair(): Promise<void> {
    if (state.repairRunning || disposed) return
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
    if (state.removing || removeLocked(state) || disposed) return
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
      await readRuntime()
    } finally {
      state.removing = false
    }
    await probe()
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
    if (current() && !disposed) state.logsText = text
  }

  function openInstallPage(): void {
    ports.openUrl(OPENCLAW_INSTALL_URL).catch((e) => console.warn('[gateway] install page did not open', e))
  }

  // ---- pairing ----------------------------------------------------------------------------------

  async function pair(): Promise<void> {
    const code = state.pairCode.trim()
    if (code === '' || state.pairingBusy || disposed) return
    state.pairingBusy = true
    state.pairError = null
    try {
      const status = await ports.pair(code)
      if (disposed) return
      setStatus(status)
      state.paired = true
      state.pairCode = ''
    } catch (e) {
      state.pairError = refusalMessage(e)
      return
    } finally {
      state.pairingBusy = false
    }
    await probe()
  }

  async function unpair(): Promise<void> {
    if (state.pairingBusy || disposed) return
    state.pairingBusy = true
    state.pairError = null
    try {
      await ports.unpair()
      if (disposed) return
      state.paired = false
      setStatus(await ports.status().catch((): GatewayStatus => ({ kind: 'disconnected' })))
    } catch (e) {
      state.pairError = refusalMessage(e)
      return
    } finally {
      state.pairingBusy = false
    }
    // No probe here: against a gateway whose shared token this program holds (the local one),
    // a probe pairs the device again at once.
  }

  function dispose(): void {
    disposed = true
    probes.invalidate()
    logReads.invalidate()
  }

  return {
    state,
    load,
    probe,
    apply,
    resetUrl,
    scan,
    chooseLanResult,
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
    openInstallPage,
    pair,
    unpair,
    dispose,
  }
}

export type GatewayPage = ReturnType<typeof createGatewayPage>
