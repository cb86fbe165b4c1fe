// The gateway's agents as every page shows them: the name and the avatar drawn from it.
import type { GatewayAgent } from '@/bridge/gatewayMethodMap'

export type { GatewayAgent }

// 32-bit FNV-1a over the UTF-16 code units of the text.
export function fnv1a32(text: string): number {
  let h = 2166136261
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i)
    h = Math.imul(h, 16777619) >>> 0
  }
  return h >>> 0
}

export interface AgentAvatar {
  displayName: string
  glyph: string
  background: string
  foreground: string
  ring: string
}

const trimmed = (v: unknown): string => (typeof v === 'string' ? v.trim() : '')

export function agentDisplayName(agent: GatewayAgent): string {
  return trimmed(agent.identity?.name) || trimmed(agent.name) || trimmed(agent.id) || '?'
}

export function agentAvatar(agent: GatewayAgent): AgentAvatar {
  const displayName = agentDisplayName(agent)
  const emoji = trimmed(agent.identity?.emoji)
  const first = [...displayName][0] ?? '?'
  const h = fnv1a32(`agent|${agent.id}|${displayName}`)
  const hue = h % 360
  const s = 68 + (h % 14)
  return {
    displayName,
    glyph: emoji || first.toUpperCase(),
    background: `hsl(${hue} ${s}% ${89 + (h % 5)}%)`,
    foreground: `hsl(${hue} ${Math.max(48, s - 12)}% ${24 + (h % 9)}%)`,
    ring: `hsl(${hue} ${s}% 52% / 0.24)`,
  }
}
