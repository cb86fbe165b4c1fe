// A `config.get` reply as the page reads it: the configuration as written (the source view a
// write starts from), the hash a write names as its base, and who wrote the file last.
import type { ConfigGetReply } from '@/bridge/gatewayMethodMap'
import { isObject } from '@/logic/objects'

export const NO_SOURCE_CONFIG = 'config.get returned no source config — refusing to apply the defaults-injected view'
export const NO_BASE_HASH = 'config.get returned no base hash'

// The configuration as written (`sourceConfig`, else `parsed`), a copy the caller may change.
export function sourceConfigOf(reply: ConfigGetReply): Record<string, unknown> {
  const source = isObject(reply.sourceConfig) ? reply.sourceConfig : isObject(reply.parsed) ? reply.parsed : null
  if (!source) throw new Error(NO_SOURCE_CONFIG)
  return structuredClone(source)
}

// The hash a write must name as its base.
export function baseHashOf(reply: ConfigGetReply): string {
  if (typeof reply.hash !== 'string' || reply.hash === '') throw new Error(NO_BASE_HASH)
  return reply.hash
}

export interface LastWritten {
  version: string
  at: string | null
}

// Who wrote the configuration last: `meta` of the configuration in force (else as written).
export function lastWrittenOf(reply: ConfigGetReply | null): LastWritten | null {
  if (!reply) return null
  const meta = [reply.config, reply.sourceConfig].map((view) => (isObject(view) ? view.meta : undefined)).find(isObject)
  const version = meta?.lastTouchedVersion
  if (typeof version !== 'string' || version.trim() === '') return null
  const at = meta?.lastTouchedAt
  return { version, at: typeof at === 'string' && at !== '' ? at : null }
}
