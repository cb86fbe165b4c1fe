// The URL card: which gateway the program talks to (the URL in force and the text in its field),
// and the gateways announced on the LAN. Bad input loses nothing: a refused URL stays in the
// field, and a LAN result that is no WebSocket URL changes nothing but the message.
import type { GatewayCandidate } from '@/bridge/records'
import { webSocketUrl } from '@/logic/gatewayAddress'
import { refusalMessage } from '@/logic/gwerr'
import type { GatewayContext } from './gatewayContext'
import { LAN_SCAN_MS, type Note } from './gatewayRules'

export interface UrlCardState {
  // The URL in force, and the text in the URL field.
  savedUrl: string
  draftUrl: string
  applyingUrl: boolean
  scanning: boolean
  urlError: Note | null
  scanError: Note | null
  // The last scan's gateways; none before a scan.
  lanResults: GatewayCandidate[] | null
}

export function initialUrlCard(): UrlCardState {
  return { savedUrl: '', draftUrl: '', applyingUrl: false, scanning: false, urlError: null, scanError: null, lanResults: null }
}

export function createUrlCard(ctx: GatewayContext) {
  const { state, ports } = ctx

  // The URL in force as read when the page is shown; text typed before the answer came is kept.
  function showSavedUrl(url: string): void {
    if (state.draftUrl === state.savedUrl) state.draftUrl = url
    state.savedUrl = url
  }

  // Stores `text` as the URL in force when it is a WebSocket URL; the pairing and the last probe
  // belonged to the old gateway. Answers whether it was stored.
  async function applyUrl(text: string): Promise<boolean> {
    if (state.applyingUrl || ctx.disposed) return false
    const url = webSocketUrl(text)
    if (url === null) {
      state.urlError = { key: 'settings.enterWsUrl' }
      return false
    }
    state.applyingUrl = true
    state.urlError = null
    try {
      await ports.setGatewayUrl(url)
      if (ctx.disposed) return false
      state.savedUrl = url
      state.draftUrl = url
      state.paired = false
      ctx.setStatus({ kind: 'disconnected' })
      ctx.probes.invalidate()
      state.probe = null
      state.probing = false
      void ctx.probe()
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
    if (state.scanning || ctx.disposed) return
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

  // A LAN result is what some machine announced: it goes through the same check as a typed URL.
  async function chooseLanResult(result: GatewayCandidate): Promise<void> {
    if (state.applyingUrl) return
    if (webSocketUrl(result.url) === null) {
      state.urlError = { key: 'settings.enterWsUrl' }
      return
    }
    state.draftUrl = result.url
    if (await applyUrl(result.url)) state.lanResults = null
  }

  return { showSavedUrl, apply, resetUrl, scan, chooseLanResult }
}
