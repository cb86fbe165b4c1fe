// The pairing card: pairing this device with the gateway by a code, and unpairing it. A failed
// pairing keeps its code. A failure is shown in its own words: the gateway-failure table reads
// "token expired" as the sign-in's, which here would be the pairing code's or the gateway's.
import type { GatewayStatus } from '@/bridge/records'
import { refusalMessage } from '@/logic/gwerr'
import type { GatewayContext } from './gatewayContext'

export interface PairingState {
  pairingBusy: boolean
  pairError: string | null
  pairCode: string
}

export function initialPairing(): PairingState {
  return { pairingBusy: false, pairError: null, pairCode: '' }
}

export function createPairingCard(ctx: GatewayContext) {
  const { state, ports } = ctx

  async function pair(): Promise<void> {
    const code = state.pairCode.trim()
    if (code === '' || state.pairingBusy || ctx.disposed) return
    state.pairingBusy = true
    state.pairError = null
    try {
      const status = await ports.pair(code)
      if (ctx.disposed) return
      ctx.setStatus(status)
      state.paired = true
      state.pairCode = ''
    } catch (e) {
      state.pairError = refusalMessage(e)
      return
    } finally {
      state.pairingBusy = false
    }
    await ctx.probe()
  }

  async function unpair(): Promise<void> {
    if (state.pairingBusy || ctx.disposed) return
    state.pairingBusy = true
    state.pairError = null
    try {
      await ports.unpair()
      if (ctx.disposed) return
      state.paired = false
      ctx.setStatus(await ports.status().catch((): GatewayStatus => ({ kind: 'disconnected' })))
    } catch (e) {
      state.pairError = refusalMessage(e)
      return
    } finally {
      state.pairingBusy = false
    }
    // No probe here: against a gateway whose shared token this program holds (the local one),
    // a probe pairs the device again at once.
  }

  return { pair, unpair }
}
