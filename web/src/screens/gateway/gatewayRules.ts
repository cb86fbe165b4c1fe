// What the Gateway page draws from its state: which second card shows, the reachability line,
// the pairing badge, the upgrade offer and when Remove is held back. Plain functions of the
// state, tested as tables.
import type { GatewayProbe, GatewayRuntimeStatus, GatewayRuntimeUpgradeStatus, GatewayStatus } from '@/bridge/records'
import { t, type TextKey } from '@/i18n'
import { isDefaultLocalGatewayUrl } from '@/logic/gatewayAddress'
import type { TextValues } from '@/logic/text'

// OpenClaw's installation page, linked from the setup card.
export const OPENCLAW_INSTALL_URL = 'https://docs.openclaw.ai/install'

// The address as the setup card's link shows it ("docs.openclaw.ai/install").
export const OPENCLAW_INSTALL_LABEL = OPENCLAW_INSTALL_URL.replace(/^https:\/\//, '')

// The service type gateways announce on the LAN.
export const LAN_SERVICE = '_openclaw-gw._tcp'

// How long a LAN scan listens for announcements.
export const LAN_SCAN_MS = 3000

export type Tone = 'success' | 'warn' | 'danger' | 'neutral'

// A message the page shows: one of ours (drawn in the current language) or a failure's own text.
export type Note = { key: TextKey; values?: TextValues } | { text: string }

export function noteText(note: Note): string {
  return 'text' in note ? note.text : t(note.key, note.values)
}

export type SecondCard = 'local' | 'setup' | null

// The card under the URL card: the local gateway's when the URL in force is the default local
// address and the runtime is installed; the setup card when it is that address and nothing
// answered the probe; else none.
export function secondCard(savedUrl: string, runtime: GatewayRuntimeStatus | null, probe: GatewayProbe | null): SecondCard {
  if (!isDefaultLocalGatewayUrl(savedUrl)) return null
  if (runtime?.installed === true) return 'local'
  return probe?.state === 'unreachable' ? 'setup' : null
}

export interface ReachabilityLine {
  badge: { text: string; tone: Tone } | null
  text: string
  // The full text on hover (a probe's error may be long).
  title?: string
}

// The line under the URL field: checking, unknown before a probe, else what the last probe saw.
export function reachabilityLine(probing: boolean, probe: GatewayProbe | null): ReachabilityLine {
  if (probing) return { badge: null, text: t('settings.checking') }
  if (probe === null) return { badge: null, text: t('settings.unknown') }
  switch (probe.state) {
    case 'connected': {
      const parts = [t(probe.paired ? 'settings.pairedLower' : 'settings.unpairedLower')]
      if (probe.protocol) parts.push(t('settings.protocolV', { v: probe.protocol }))
      if (probe.server_name) parts.push(probe.server_name)
      return { badge: { text: t('settings.reachable'), tone: 'success' }, text: parts.join(' · ') }
    }
    case 'reachable_needs_pairing':
      return { badge: { text: t('settings.pairingRequired'), tone: 'warn' }, text: t('settings.gatewayRejected') }
    default:
      return { badge: { text: t('settings.unreachable'), tone: 'danger' }, text: probe.error, title: probe.error }
  }
}

// The pairing card's badge: connected, else paired but offline, else not paired.
export function pairingBadge(status: GatewayStatus, paired: boolean): { text: string; tone: Tone } {
  if (status.kind === 'connected') return { text: t('settings.connected'), tone: 'success' }
  if (paired) return { text: t('settings.pairedOffline'), tone: 'neutral' }
  return { text: t('settings.notPaired'), tone: 'warn' }
}

// The versions of the offered runtime upgrade, or none when this program does not manage the
// runtime or it is current.
export function upgradeOffer(upgrade: GatewayRuntimeUpgradeStatus | null): { current: string; baseline: string } | null {
  if (!upgrade?.managed || !upgrade.outdated) return null
  return { current: upgrade.current ?? '?', baseline: upgrade.baseline }
}

// Remove waits while an upgrade, start, stop or restart (or a switch, which may restart the
// gateway) runs: removing the runtime under a running operation leaves it half installed.
export function removeLocked(busy: { gatewayBusy: boolean; upgrading: boolean }): boolean {
  return busy.gatewayBusy || busy.upgrading
}
