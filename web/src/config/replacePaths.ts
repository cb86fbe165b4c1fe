// The lists a configuration patch takes entries out of, named as the gateway names them in
// `replacePaths`. The gateway refuses a `config.patch` that drops list entries ("config.patch
// would remove entries from array path(s): …") unless each such list's path is named there, and
// it merges a list of id-keyed entries by id, so an entry left out of such a list stays unless
// the list's path is named. The paths are members joined with dots, with `[]` for an entry of an
// id-keyed list: `channels.telegram.allowFrom`, `agents.list`, `agents.list[].tools.allow`.
import { entryPath, hasTextId, isBlockedKey, memberPath } from './mergePatch'
import { isObject, sameJson as deepEqual } from '@/logic/objects'

// Every entry of `base` is in `next` (each entry of `next` matching one entry of `base` at most).
function keepsEntries(base: readonly unknown[], next: readonly unknown[]): boolean {
  const unmatched = [...next]
  for (const entry of base) {
    const at = unmatched.findIndex((candidate) => deepEqual(candidate, entry))
    if (at < 0) return false
    unmatched.splice(at, 1)
  }
  return true
}

// The paths of every list inside a stored object that a patch removes or replaces by a non-object.
function listsInside(value: unknown, path: string, out: string[]): void {
  if (Array.isArray(value)) {
    out.push(path)
    return
  }
  if (!isObject(value)) return
  for (const [key, member] of Object.entries(value)) if (!isBlockedKey(key)) listsInside(member, memberPath(path, key), out)
}

function collect(base: unknown, patch: unknown, path: string, out: string[]): void {
  if (!isObject(base) || !isObject(patch)) return
  for (const [key, change] of Object.entries(patch)) {
    if (isBlockedKey(key)) continue
    const at = memberPath(path, key)
    const stored = base[key]
    if (Array.isArray(stored)) {
      if (!Array.isArray(change)) {
        out.push(at)
      } else if (stored.every(hasTextId)) {
        const kept = new Set(change.filter(hasTextId).map((entry) => entry.id))
        if (!stored.every((entry) => kept.has(entry.id))) {
          out.push(at)
        } else {
          const byId = new Map(stored.map((entry) => [entry.id, entry] as const))
          for (const entry of change) if (hasTextId(entry)) collect(byId.get(entry.id), entry, entryPath(at), out)
        }
      } else if (!keepsEntries(stored, change)) {
        out.push(at)
      }
    } else if (isObject(stored) && !isObject(change)) {
      listsInside(stored, at, out)
    } else if (isObject(change)) {
      collect(stored, change, at, out)
    }
  }
}

// The paths of the stored lists (in `base`, the loaded source view) that `patch` shortens: a list
// left without one of its entries, set to null or to something else, or inside an object the
// patch removes. Each path once, in the order met.
export function shortenedListPaths(base: unknown, patch: unknown): string[] {
  const out: string[] = []
  collect(base, patch, '', out)
  return [...new Set(out)]
}

// The ids of the agents a configuration lists (`agents.list`), in their order.
export function agentIdsOf(config: unknown): string[] {
  const agents = isObject(config) ? config.agents : undefined
  const list = isObject(agents) ? agents.list : undefined
  return Array.isArray(list) ? list.filter(hasTextId).map((entry) => entry.id) : []
}

// The agents among `known` that `patch` takes out of `agents.list`: all that its own list leaves
// out, when it sets the list (or removes it, or `agents`); none when it leaves the list alone.
export function removedAgentIds(known: readonly string[], patch: unknown): string[] {
  if (!isObject(patch) || patch.agents === undefined) return []
  const agents = patch.agents
  if (isObject(agents) && agents.list === undefined) return []
  const kept = new Set(agentIdsOf(patch))
  return known.filter((id) => !kept.has(id))
}
