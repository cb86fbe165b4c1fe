// Thinking effort: the levels a message can be sent with, and the level a stored preference
// becomes for the model in force.
import type { ThinkingEffort } from '@/bridge/records'
import type { Exact, Holds } from '@/bridge/typeCheck'

// Every value the effort preference and the send take.
export const EFFORTS = ['default', 'off', 'minimal', 'low', 'medium', 'high'] as const
export type Effort = (typeof EFFORTS)[number]
// The send's argument takes exactly these.
export type EffortsAreSent = Holds<Exact<Effort, ThinkingEffort>>
export type ReasoningEffort = 'minimal' | 'low' | 'medium' | 'high'

export const EFFORT_ORDER: readonly ReasoningEffort[] = ['minimal', 'low', 'medium', 'high']

// The stored preference against what the model in force supports: "default" and "off" go as
// they are, as does a supported one; no supported list gives "default"; a value that is not a
// level gives the last supported one; otherwise the supported level nearest in order, the
// lower one on a tie.
export function effortToSend(preference: string, supported: readonly ReasoningEffort[]): Effort {
  if (preference === 'default' || preference === 'off') return preference
  if ((supported as readonly string[]).includes(preference)) return preference as ReasoningEffort
  if (supported.length === 0) return 'default'
  const at = EFFORT_ORDER.indexOf(preference as ReasoningEffort)
  if (at < 0) return supported[supported.length - 1]
  let best = supported[0]
  let bestDistance = Number.POSITIVE_INFINITY
  for (const level of EFFORT_ORDER) {
    if (!supported.includes(level)) continue
    const distance = Math.abs(EFFORT_ORDER.indexOf(level) - at)
    if (distance < bestDistance) {
      best = level
      bestDistance = distance
    }
  }
  return best
}
