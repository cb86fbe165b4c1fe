// What Save in the raw configuration editor sends: the editor's text read as a patch on the
// configuration it was started on (`base`, a `config.get` reply). The patch leaves out the keys
// DingTalk refuses, names every list it shortens in `replacePaths` ("agents.list" among them
// when it removes agents: without that path the gateway would keep a left-out agent, as it
// merges the list by id), and says which agents it removes, for the user to confirm first.
//
// A text started on another configuration (`start`, when the file changed under the editor) is
// not sent whole onto `base`: only its own edits are (rebase.ts), and the paths the file changed
// too are named for the user to confirm first.
import type { ConfigGetReply } from '@/bridge/gatewayMethodMap'
import { failureMessage } from '@/logic/gwerr'
import { isObject } from '@/logic/objects'
import { normalizeDingTalkPatch } from './channelConfig'
import { rebaseEdits } from './rebase'
import { agentIdsOf, removedAgentIds, shortenedListPaths } from './replacePaths'
import { sourceConfigOf } from './reply'

export interface RawPatch {
  ok: true
  patch: unknown
  // The patch as sent (compact JSON).
  raw: string
  replacePaths: string[]
  // The agents of `base` that the patch takes out, in their order.
  removed: string[]
  // Where the text and `base` each changed a value of `start` (none without a start).
  conflicts: string[]
}

// Why nothing can be sent: the text is no JSON, or the base (or the start) has no source view to
// write on (`detail` the parser's or the reader's words).
export interface NoRawPatch {
  ok: false
  reason: 'invalid-json' | 'no-source'
  detail: string
}

export function planRawPatch(text: string, base: ConfigGetReply, start?: ConfigGetReply): RawPatch | NoRawPatch {
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch (e) {
    return { ok: false, reason: 'invalid-json', detail: failureMessage(e) }
  }
  let stored: Record<string, unknown>
  let started: Record<string, unknown> | null
  try {
    stored = sourceConfigOf(base)
    started = start ? sourceConfigOf(start) : null
  } catch (e) {
    return { ok: false, reason: 'no-source', detail: failureMessage(e) }
  }
  let edits = parsed
  let conflicts: string[] = []
  if (started && isObject(parsed)) ({ config: edits, conflicts } = rebaseEdits(started, parsed, stored))
  const patch = isObject(edits) ? normalizeDingTalkPatch(edits, stored) : edits
  return {
    ok: true,
    patch,
    raw: JSON.stringify(patch),
    replacePaths: shortenedListPaths(stored, patch),
    removed: removedAgentIds(agentIdsOf(stored), patch),
    conflicts,
  }
}
