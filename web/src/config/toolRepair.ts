// Giving the agents the user selected their "full" tool profile back. The configuration is
// checked again first and nothing is written when it changed since the check the user saw; the
// write adds only `tools.profile` to each selected agent, and the configuration is read back
// once the gateway has restarted to see that the profiles are there.
import type { ConfigGetReply } from '@/bridge/gatewayMethodMap'
import { checkAgentToolProfiles, toolRepairPatch, type AgentToolReport } from './toolProfile'
import { failureMessage } from '@/logic/gwerr'
import { hasFullProfiles } from './createAgent'
import { guardedPatch } from './guardedWrite'
import type { ConfigPorts } from './ports'

// The gateway restarts after a write: the first read back waits this long.
export const READBACK_DELAY_MS = 900
export const READBACK_TRIES = 6
export const READBACK_GAP_MS = 500
export const NO_READBACK = 'gateway did not return after config.patch'

// A refusal because the configuration changed since it was read.
export function isStaleBase(failure: unknown): boolean {
  return /base hash|changed since last load|re-run config\.get/i.test(failureMessage(failure))
}

// What came of a repair, with the configuration and the check to show now (none when the
// configuration could not be read again).
export type RepairOutcome =
  // The configuration changed since the check shown: nothing was written, or the gateway
  // refused the write for that reason.
  | { kind: 'changed'; reply: ConfigGetReply | null; report: AgentToolReport | null }
  // Written, but the profiles read back are not all "full".
  | { kind: 'unverified'; reply: ConfigGetReply; report: AgentToolReport }
  | { kind: 'repaired'; reply: ConfigGetReply; report: AgentToolReport }
  | { kind: 'failed'; error: unknown }

type Check = { reply: ConfigGetReply; report: AgentToolReport }

async function freshCheck(ports: ConfigPorts): Promise<Check> {
  const reply = await ports.configGet()
  return { reply, report: checkAgentToolProfiles(reply, ports.now()) }
}

async function readBack(ports: ConfigPorts): Promise<Check> {
  await ports.sleep(READBACK_DELAY_MS)
  let last: unknown = new Error(NO_READBACK)
  for (let attempt = 1; attempt <= READBACK_TRIES; attempt++) {
    try {
      return await freshCheck(ports)
    } catch (e) {
      last = e
    }
    if (attempt < READBACK_TRIES) await ports.sleep(READBACK_GAP_MS)
  }
  throw last
}

// Repairs `selected` among the candidates of `shown`, the report the user confirmed.
export async function repairToolProfiles(
  ports: ConfigPorts,
  shown: AgentToolReport,
  selected: readonly string[],
): Promise<RepairOutcome> {
  try {
    const fresh = await freshCheck(ports)
    if (fresh.report.checkedHash !== shown.checkedHash || fresh.report.status !== 'pending') {
      return { kind: 'changed', ...fresh }
    }
    const patch = toolRepairPatch(fresh.report, selected)
    await guardedPatch(ports, JSON.stringify(patch), fresh.reply)
    const after = await readBack(ports)
    return { kind: hasFullProfiles(after.reply, selected) ? 'repaired' : 'unverified', ...after }
  } catch (e) {
    if (!isStaleBase(e)) return { kind: 'failed', error: e }
    try {
      return { kind: 'changed', ...(await freshCheck(ports)) }
    } catch {
      return { kind: 'changed', reply: null, report: null }
    }
  }
}
