// The Gateway page: the URL card (urlCardModel.ts), the local gateway's card (localGatewayModel.ts),
// the setup card, the pairing card (pairingModel.ts) and this device's pairing id. The page draws
// `state`, one object with each card's part (gatewayContext.ts); everything outside it comes
// through `GatewayPorts`. Here: what the page reads when shown, and the cards put together.
import { reactive } from 'vue'
import {
  createGatewayContext,
  initialCommon,
  type GatewayPageState,
  type GatewayPorts,
} from './gatewayContext'
import { OPENCLAW_INSTALL_URL } from './gatewayRules'
import { createLocalGatewayCard, initialLocalGateway } from './localGatewayModel'
import { createPairingCard, initialPairing } from './pairingModel'
import { createUrlCard, initialUrlCard } from './urlCardModel'

export { gatewayPorts, type GatewayPageState, type GatewayPorts, type SharedGatewayState } from './gatewayContext'

export function createGatewayPage(ports: GatewayPorts) {
  const state = reactive<GatewayPageState>({ ...initialCommon(), ...initialUrlCard(), ...initialLocalGateway(), ...initialPairing() })
  const ctx = createGatewayContext(ports, state)
  const urlCard = createUrlCard(ctx)
  const local = createLocalGatewayCard(ctx)
  const pairing = createPairingCard(ctx)

  async function readDeviceId(): Promise<void> {
    try {
      const id = await ports.deviceId()
      if (!ctx.disposed) state.deviceId = typeof id === 'string' && id !== '' ? id : null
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
    if (ctx.disposed) return
    if (platform.status === 'fulfilled' && typeof platform.value === 'string') state.platform = platform.value
    if (url.status === 'fulfilled' && typeof url.value === 'string') urlCard.showSavedUrl(url.value)
    if (paired.status === 'fulfilled') state.paired = paired.value === true
    if (status.status === 'fulfilled') ctx.setStatus(status.value)
    const failed = [platform, url, paired, status].find((r) => r.status === 'rejected')
    if (failed) console.warn('[gateway] boot metadata failed', (failed as PromiseRejectedResult).reason)
  }

  // On showing the page: the boot reads, then the others without waiting for one another.
  async function load(): Promise<void> {
    const deviceId = readDeviceId()
    await readBoot()
    if (ctx.disposed) return
    await Promise.all([ctx.probe(), ctx.readRuntime(), local.readUpgrade(), local.readSwitches(), deviceId])
  }

  // The setup card's link.
  function openInstallPage(): void {
    ports.openUrl(OPENCLAW_INSTALL_URL).catch((e) => console.warn('[gateway] install page did not open', e))
  }

  function dispose(): void {
    ctx.disposed = true
    ctx.probes.invalidate()
    local.dispose()
  }

  return {
    state,
    load,
    probe: ctx.probe,
    apply: urlCard.apply,
    resetUrl: urlCard.resetUrl,
    scan: urlCard.scan,
    chooseLanResult: urlCard.chooseLanResult,
    start: local.start,
    stop: local.stop,
    restart: local.restart,
    toggleAgentMemory: local.toggleAgentMemory,
    toggleAutostart: local.toggleAutostart,
    upgrade: local.upgrade,
    safeRepair: local.safeRepair,
    forceRepair: local.forceRepair,
    restartApp: local.restartApp,
    remove: local.remove,
    toggleLogs: local.toggleLogs,
    openInstallPage,
    pair: pairing.pair,
    unpair: pairing.unpair,
    dispose,
  }
}

export type GatewayPage = ReturnType<typeof createGatewayPage>
