// What the Gateway page's cards share: the ports everything outside the page comes through, the
// page's state (each card's part and the common part below), and the reads more than one card
// makes: the probe of the URL in force, the local runtime, and the connection's status, which
// the rest of the program sees too (the chat's header reads it).
import type {
  GatewayCandidate,
  GatewayProbe,
  GatewayRuntimeStatus,
  GatewayRuntimeUpgradeStatus,
  GatewayStatus,
  SafeRepairOutcome,
} from '@/bridge/records'
import type { Invoke } from '@/bridge/typed'
import { Newest } from '@/logic/newest'
import { restartGateway } from '@/stores/gateway'
import type { LocalGatewayState } from './localGatewayModel'
import type { PairingState } from './pairingModel'
import type { UrlCardState } from './urlCardModel'

// What the page tells the rest of the program about the gateway (the chat's header reads it).
export interface SharedGatewayState {
  setConnected(connected: boolean): void
  setRuntimeInstalled(installed: boolean): void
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

// The part of the page's state every card reads.
export interface CommonState {
  platform: string
  // A device token for the gateway is stored.
  paired: boolean
  status: GatewayStatus
  // The last probe of the URL in force; none before the first or after a URL change.
  probe: GatewayProbe | null
  probing: boolean
  runtime: GatewayRuntimeStatus | null
  deviceId: string | null
}

export function initialCommon(): CommonState {
  return {
    platform: 'linux',
    paired: false,
    status: { kind: 'disconnected' },
    probe: null,
    probing: false,
    runtime: null,
    deviceId: null,
  }
}

export type GatewayPageState = CommonState & UrlCardState & LocalGatewayState & PairingState

export function createGatewayContext(ports: GatewayPorts, state: GatewayPageState) {
  // A URL change makes a probe still on its way stale: it answers for the old gateway.
  const probes = new Newest()
  const ctx = {
    ports,
    state,
    // The page was left: answers that come now are dropped.
    disposed: false,
    probes,
    setStatus(status: GatewayStatus): void {
      state.status = status
      ports.shared.setConnected(status.kind === 'connected')
    },
    async probe(): Promise<void> {
      if (state.probing || ctx.disposed) return
      const current = probes.take()
      state.probing = true
      try {
        const seen = await ports.probe()
        if (!current() || ctx.disposed) return
        state.probe = seen
        if (seen.state === 'connected' && seen.paired) state.paired = true
      } catch (e) {
        if (current()) console.warn('[gateway] probe failed', e)
      } finally {
        if (current()) state.probing = false
      }
    },
    async readRuntime(): Promise<void> {
      try {
        const runtime = await ports.runtimeStatus()
        if (ctx.disposed) return
        state.runtime = runtime
        ports.shared.setRuntimeInstalled(runtime.installed === true)
      } catch (e) {
        console.warn('[gateway] runtime status failed', e)
      }
    },
  }
  return ctx
}

export type GatewayContext = ReturnType<typeof createGatewayContext>
