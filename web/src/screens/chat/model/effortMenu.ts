// Rules of the thinking-effort menu: which steps its slider has for the model in force, the
// level it shows, and what a key or a point on the slider stores.
import { effortToSend, type Effort } from '@/logic/effort'
import type { Capability } from './modelMenu'

// Levels can be chosen only for a model that reasons with at least one effort.
export function effortsSupported(capability: Capability): boolean {
  return capability.reasoning && capability.efforts.length > 0
}

// The slider's steps: "off", then the supported efforts; none when levels cannot be chosen.
export function effortSteps(capability: Capability): Effort[] {
  return effortsSupported(capability) ? ['off', ...capability.efforts] : []
}

// The level that goes with a message, as the button and the panel name it ("default" when
// levels cannot be chosen).
export function levelInForce(preference: string, capability: Capability): Effort {
  return effortsSupported(capability) ? effortToSend(preference, capability.efforts) : 'default'
}

// Where the stored preference sits on the slider; -1 for "default".
export function stepIndex(preference: string, capability: Capability): number {
  return effortSteps(capability).indexOf(levelInForce(preference, capability))
}

// What a key on the slider stores, or null for a key it does not take: Right/Up one step up
// (from "default" to the first step), Left/Down one step down (not below the first), Home
// "default".
export function effortForKey(preference: string, key: string, capability: Capability): Effort | null {
  const steps = effortSteps(capability)
  if (steps.length === 0) return null
  const at = stepIndex(preference, capability)
  switch (key) {
    case 'Home':
      return 'default'
    case 'ArrowRight':
    case 'ArrowUp':
      return at < 0 ? steps[0] : steps[Math.min(at + 1, steps.length - 1)]
    case 'ArrowLeft':
    case 'ArrowDown':
      return steps[Math.max(at - 1, 0)]
    default:
      return null
  }
}

// The step nearest to a point of the slider, given as the fraction of its width from the left.
export function nearestStep(fraction: number, capability: Capability): Effort | null {
  const steps = effortSteps(capability)
  if (steps.length === 0 || !Number.isFinite(fraction)) return null
  const clamped = Math.min(1, Math.max(0, fraction))
  return steps[Math.round(clamped * (steps.length - 1))]
}
