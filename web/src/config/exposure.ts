// Whether a configuration write would leave the gateway listening beyond this machine without
// authentication. It is judged on the configuration the write leaves behind: a whole
// configuration (`config.apply`) on its own text, a patch (`config.patch`) that touches `gateway`
// merged into the stored configuration as the gateway merges it. A patch that leaves `gateway`
// alone changes nothing of its reach and goes unjudged, even when the stored configuration is
// already exposed (the user chose that when it was written). A text that is not JSON is not
// judged (the gateway refuses it on its own).
import { mergePatch } from './mergePatch'
import { isObject } from '@/logic/objects'

// Binds that reach beyond the loopback address.
const EXPOSED_BINDS: ReadonlySet<string> = new Set(['lan', 'tailnet', 'custom'])

export class GatewayExposureError extends Error {
  override readonly name = 'GatewayExposureError'
  constructor(
    readonly bind: string,
    readonly authMode: string,
  ) {
    super(`gateway.bind=${bind} with auth.mode=${authMode} would expose an unauthenticated gateway`)
  }
}

export interface GatewayReach {
  bind: string
  authMode: string
}

// `gateway.bind` ("loopback" when it is not a text) and `gateway.auth.mode` ("none" when it is not
// a text) of a configuration.
export function gatewayReach(config: unknown): GatewayReach {
  const gateway = isObject(config) && isObject(config.gateway) ? config.gateway : {}
  const bind = typeof gateway.bind === 'string' ? gateway.bind : 'loopback'
  const authMode = isObject(gateway.auth) && typeof gateway.auth.mode === 'string' ? gateway.auth.mode : 'none'
  return { bind, authMode }
}

export function isExposed({ bind, authMode }: GatewayReach): boolean {
  return EXPOSED_BINDS.has(bind) && authMode === 'none'
}

function parsed(raw: string): { value: unknown } | null {
  try {
    return { value: JSON.parse(raw) }
  } catch {
    return null
  }
}

export type ConfigWriteKind = 'apply' | 'patch'

export interface ExposureCheck {
  kind: ConfigWriteKind
  raw: string
  // The stored configuration (the source view) a patch merges into; not read for an apply.
  stored?: unknown
  replacePaths?: readonly string[]
}

// A patch object without a `gateway` member merges nothing into it. Anything else (a patch that
// is no object replaces the whole configuration) is judged on what it leaves.
function leavesGatewayAlone(patch: unknown): boolean {
  return isObject(patch) && !Object.hasOwn(patch, 'gateway')
}

// Fails with GatewayExposureError when the write would expose the gateway.
export function checkExposure({ kind, raw, stored, replacePaths }: ExposureCheck): void {
  const text = parsed(raw)
  if (!text) return
  if (kind === 'patch' && leavesGatewayAlone(text.value)) return
  const result = kind === 'apply' ? text.value : mergePatch(stored ?? {}, text.value, { replacePaths })
  const reach = gatewayReach(result)
  if (isExposed(reach)) throw new GatewayExposureError(reach.bind, reach.authMode)
}
