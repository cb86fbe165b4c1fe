// What the Gateway page draws from its state, as tables: the second card, the reachability
// line, the pairing badge and the upgrade offer.
import { describe, expect, it } from 'vitest'
import type { GatewayProbe, GatewayRuntimeStatus, GatewayRuntimeUpgradeStatus, GatewayStatus } from '@/bridge/records'
import { pairingBadge, reachabilityLine, secondCard, upgradeOffer, type SecondCard } from './gatewayRules'

const installed: GatewayRuntimeStatus = { installed: true, running: false }
const missing: GatewayRuntimeStatus = { installed: false, running: false }
const unreachable: GatewayProbe = { state: 'unreachable', url: 'ws://127.0.0.1:18789', error: 'connection refused' }
const connected: GatewayProbe = { state: 'connected', url: 'ws://127.0.0.1:18789', paired: true, server_name: null, protocol: 3 }

describe('the card under the URL card', () => {
  it.each<[string, GatewayRuntimeStatus | null, GatewayProbe | null, SecondCard]>([
    ['ws://127.0.0.1:18789/', installed, connected, 'local'],
    ['ws://localhost:18789', installed, unreachable, 'local'],
    ['ws://localhost:18789', missing, unreachable, 'setup'],
    ['ws://127.0.0.1:18789', null, unreachable, 'setup'],
    ['ws://127.0.0.1:18789', missing, connected, null],
    ['ws://127.0.0.1:18789', missing, null, null],
    ['ws://192.168.1.20:18789', installed, unreachable, null],
    ['ws://127.0.0.1:18790', installed, unreachable, null],
    ['wss://gateway.example', missing, unreachable, null],
  ])('URL %j, runtime %j, probe %j: %j', (url, runtime, probe, card) => {
    expect(secondCard(url, runtime, probe)).toBe(card)
  })
})

describe('the reachability line', () => {
  const seen = (probe: Partial<GatewayProbe> & Pick<GatewayProbe, 'state'>) => ({ url: 'ws://h:1', ...probe }) as GatewayProbe

  type Badge = [text: string, tone: string] | null
  it.each<[string, boolean, GatewayProbe | null, Badge, string, string | undefined]>([
    ['probing', true, connected, null, 'Checking…', undefined],
    ['before any probe', false, null, null, 'Unknown', undefined],
    ['connected and paired, protocol and server', false, seen({ state: 'connected', paired: true, protocol: 3, server_name: 'studio' }), ['Reachable', 'success'], 'paired · protocol v3 · studio', undefined],
    ['connected, unpaired, protocol only', false, seen({ state: 'connected', paired: false, protocol: 3, server_name: null }), ['Reachable', 'success'], 'unpaired · protocol v3', undefined],
    ['connected, server only', false, seen({ state: 'connected', paired: true, protocol: 0, server_name: 'studio' }), ['Reachable', 'success'], 'paired · studio', undefined],
    ['connected, neither', false, seen({ state: 'connected', paired: false, protocol: 0, server_name: '' }), ['Reachable', 'success'], 'unpaired', undefined],
    ['needs pairing', false, seen({ state: 'reachable_needs_pairing', error: 'NOT_PAIRED' }), ['Pairing required', 'warn'], 'Gateway is up but rejected our credentials — pair below.', undefined],
    ['unreachable', false, unreachable, ['Unreachable', 'danger'], 'connection refused', 'connection refused'],
  ])('%s', (_, probing, probe, badge, text, title) => {
    const line = reachabilityLine(probing, probe)
    expect([line.badge ? [line.badge.text, line.badge.tone] : null, line.text, line.title]).toEqual([badge, text, title])
  })
})

describe('the pairing badge', () => {
  it.each<[GatewayStatus['kind'], boolean, string, string]>([
    ['connected', true, 'Connected', 'success'],
    ['connected', false, 'Connected', 'success'],
    ['disconnected', true, 'Paired (offline)', 'neutral'],
    ['disconnected', false, 'Not paired', 'warn'],
  ])('%s, paired %s: %s', (kind, paired, text, tone) => {
    expect(pairingBadge({ kind }, paired)).toEqual({ text, tone })
  })
})

describe('the upgrade offer', () => {
  const status = (over: Partial<GatewayRuntimeUpgradeStatus>): GatewayRuntimeUpgradeStatus => ({
    managed: true,
    current: '2026.6.2',
    baseline: '2026.7.1',
    outdated: true,
    ...over,
  })
  it.each<[string, GatewayRuntimeUpgradeStatus | null, { current: string; baseline: string } | null]>([
    ['managed and outdated', status({}), { current: '2026.6.2', baseline: '2026.7.1' }],
    ['an unknown current version', status({ current: null }), { current: '?', baseline: '2026.7.1' }],
    ['current', status({ outdated: false }), null],
    ['not managed by this program', status({ managed: false }), null],
    ['not read', null, null],
  ])('%s', (_, upgrade, offer) => {
    expect(upgradeOffer(upgrade)).toEqual(offer)
  })
})
