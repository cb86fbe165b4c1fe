// The gateway as the chat's header shows it: connected or not (read every 5 s), whether the
// local runtime is installed, and restarts from the header or from the stalled-run card.
import type { Invoke } from '@/bridge/typed'
import { gatewayStore } from '@/stores/gateway'
import type { ChatState } from './context'

export const STATUS_INTERVAL_MS = 5_000

export class GatewayStatus {
  private timer: ReturnType<typeof setInterval> | null = null

  constructor(
    private readonly invoke: Invoke,
    private readonly state: ChatState,
  ) {}

  // Reads the status now and every 5 s, and once whether the runtime is installed.
  follow(): void {
    void this.refresh()
    this.timer = setInterval(() => void this.refresh(), STATUS_INTERVAL_MS)
    this.invoke('gateway_runtime_status')
      .then((r) => (gatewayStore.runtimeInstalled = r.installed === true))
      .catch((e) => console.debug('[chat] runtime status unavailable', e))
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer)
    this.timer = null
  }

  async refresh(): Promise<void> {
    try {
      const status = await this.invoke('gateway_status')
      gatewayStore.connected = status.kind === 'connected'
    } catch {
      gatewayStore.connected = false
    }
  }

  // The header's restart: one at a time, shown while it goes.
  async restart(): Promise<void> {
    if (this.state.restarting) return
    this.state.restarting = true
    try {
      await this.invoke('gateway_restart')
    } catch (e) {
      console.warn('[chat] gateway restart failed', e)
    } finally {
      this.state.restarting = false
    }
    await this.refresh()
  }

  // The stalled card's restart, after its run was stopped.
  async restartStalled(): Promise<void> {
    await this.invoke('gateway_restart').catch((e) => console.warn('[chat] gateway restart failed', e))
    void this.refresh()
  }
}
