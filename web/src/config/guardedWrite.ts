// The one way the page writes the gateway's configuration. A write names the `config.get` reply
// it starts from: its hash is the write's base (the gateway refuses a write whose base is no
// longer current), and a patch that touches `gateway` is judged on that reply's source view
// merged with it. Unless the caller allows it, a write that would leave the gateway reachable
// from the network without authentication fails with GatewayExposureError and nothing is sent.
// The gateway's refusal to shrink the configuration much fails with ConfigWriteRejectedError
// (the user's text as its message); any other failure is passed on as it came.
import { baseHashOf, sourceConfigOf } from './reply'
import type { ConfigGetReply, ConfigWriteReply } from '@/bridge/gatewayMethodMap'
import { t } from '@/i18n'
import { checkExposure } from './exposure'
import { writeRejectedError, type WriteRefusalText } from './refusal'
import { failureMessage, gatewayFailureKey, refusalMessage } from '@/logic/gwerr'
import { mergePatch } from './mergePatch'
import { isObject, sameJson, type JsonObject } from '@/logic/objects'
import { sleep as realSleep, type ConfigPorts } from './ports'

export { GatewayExposureError } from './exposure'
export { ConfigWriteRejectedError } from './refusal'

export interface WriteOptions {
  // The caller has the user's word (or writes nothing that touches the gateway's reach).
  allowGatewayExposure?: boolean
}

export interface PatchOptions extends WriteOptions {
  // Lists the patch replaces whole (see replacePaths.ts).
  replacePaths?: readonly string[]
}

type Write = () => Promise<ConfigWriteReply>

// What a write may use besides the write itself: the reads that tell whether a write whose
// answer was lost has been made.
type CheckPorts = Partial<Pick<ConfigPorts, 'configGet' | 'sleep'>>

// The gateway restarts itself for some changes (a channel's, say) and may close the connection
// before it answers the write that caused it. Such a write was made when the configuration, read
// again once the gateway is back, has moved from the write's base to what was written.
export const LOST_ANSWER_READS = 15
export const LOST_ANSWER_PAUSE_MS = 1000

const lostAnswer = (e: unknown) => {
  const key = gatewayFailureKey(failureMessage(e))
  return key === 'gwerr.unreachable' || key === 'gwerr.timeout'
}

// How the gateway shows a secret in what it reads back.
export const REDACTED = '__OPENCLAW_REDACTED__'

// The configuration read back holds what was written: member by member, its stamp (`meta`)
// aside, a secret it shows redacted standing for whatever text was written there.
function holdsWritten(read: unknown, written: unknown, top = true): boolean {
  if (read === REDACTED && typeof written === 'string') return true
  if (Array.isArray(read) || Array.isArray(written)) {
    return (
      Array.isArray(read) &&
      Array.isArray(written) &&
      read.length === written.length &&
      read.every((v, i) => holdsWritten(v, written[i], false))
    )
  }
  if (!isObject(read) || !isObject(written)) return sameJson(read, written)
  const keys = (o: JsonObject) => Object.keys(o).filter((k) => !(top && k === 'meta'))
  const mine = keys(written)
  return mine.length === keys(read).length && mine.every((k) => Object.hasOwn(read, k) && holdsWritten(read[k], written[k], false))
}

async function writeWasMade(ports: CheckPorts, baseHash: string, expected: unknown): Promise<boolean> {
  const { configGet, sleep = realSleep } = ports
  if (!configGet) return false
  for (let i = 0; i < LOST_ANSWER_READS; i++) {
    await sleep(LOST_ANSWER_PAUSE_MS)
    let reply: ConfigGetReply
    try {
      reply = await configGet()
    } catch {
      continue // still restarting
    }
    if (typeof reply.hash !== 'string' || reply.hash === baseHash) return false
    try {
      return holdsWritten(sourceConfigOf(reply), expected)
    } catch {
      return false
    }
  }
  return false
}

async function sent(write: Write, ports: CheckPorts, baseHash: string, expected: () => unknown): Promise<ConfigWriteReply> {
  try {
    return await write()
  } catch (e) {
    if (lostAnswer(e) && (await writeWasMade(ports, baseHash, expected()))) return { ok: true }
    const text: WriteRefusalText = (key, values) => t(key, values)
    throw writeRejectedError(refusalMessage(e), text) ?? writeRejectedError(failureMessage(e), text) ?? e
  }
}

// `raw` (a whole configuration) written over the configuration of `base`.
export async function guardedApply(
  ports: Pick<ConfigPorts, 'configApply'> & CheckPorts,
  raw: string,
  base: ConfigGetReply,
  options: WriteOptions = {},
): Promise<ConfigWriteReply> {
  const hash = baseHashOf(base)
  if (!options.allowGatewayExposure) checkExposure({ kind: 'apply', raw })
  return sent(() => ports.configApply(raw, hash), ports, hash, () => JSON.parse(raw))
}

// `raw` (a partial configuration) merged by the gateway into the configuration of `base`.
export async function guardedPatch(
  ports: Pick<ConfigPorts, 'configPatch'> & CheckPorts,
  raw: string,
  base: ConfigGetReply,
  options: PatchOptions = {},
): Promise<ConfigWriteReply> {
  const hash = baseHashOf(base)
  const replacePaths = options.replacePaths ?? []
  if (!options.allowGatewayExposure) checkExposure({ kind: 'patch', raw, stored: sourceConfigOf(base), replacePaths })
  const expected = () => mergePatch(sourceConfigOf(base), JSON.parse(raw), { replacePaths })
  return sent(() => ports.configPatch(raw, hash, replacePaths), ports, hash, expected)
}

// Reads the configuration now and writes the whole configuration `edit` makes of a copy of its
// source view (never of the view with the gateway's defaults filled in). Secrets in that view read
// "__OPENCLAW_REDACTED__", which the gateway turns back into the stored secrets.
export async function applyFresh(
  ports: Pick<ConfigPorts, 'configGet' | 'configApply'>,
  edit: (source: JsonObject) => JsonObject | void,
  options: WriteOptions = {},
): Promise<ConfigWriteReply> {
  const base = await ports.configGet()
  baseHashOf(base) // no edit without a base to write it on
  const source = sourceConfigOf(base)
  const next = edit(source) ?? source
  return guardedApply(ports, JSON.stringify(next), base, options)
}

// Reads the configuration now and merges `patch` into it.
export async function patchFresh(
  ports: Pick<ConfigPorts, 'configGet' | 'configPatch'>,
  patch: JsonObject,
  options: PatchOptions = {},
): Promise<ConfigWriteReply> {
  const base = await ports.configGet()
  return guardedPatch(ports, JSON.stringify(patch), base, options)
}

// A failed configuration call (a write above all) as the page shows it: the gateway's own words
// (the `message` of its refusal: a stale base, the write budget, an invalid configuration), or
// the text of the gateway-failure table it matches.
export function configFailureText(failure: unknown): string {
  const message = refusalMessage(failure)
  const key = gatewayFailureKey(message)
  return key ? t(key) : message
}
