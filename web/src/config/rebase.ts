// The raw editor's text put onto a configuration that changed after the text was started: only
// what the user changed (the text against the configuration it was started on) goes onto the
// configuration now loaded, so that whatever changed in the file meanwhile (a token written, a
// sender approved, a plugin path added) stays. Member by member:
//   - a value the text left as it was takes the file's value now (also where the file removed it);
//   - a value the file left as it was takes the text's;
//   - objects changed on both sides are put together member by member; a member the text leaves
//     out keeps the file's value, as Save's patch leaves it (the text is sent as a patch, and only
//     a null removes a member);
//   - lists whose entries all carry an id (agents.list) are put together entry by entry, by id: an
//     entry the text adds is appended, one the text removes is removed, one the file adds stays;
//   - anything else both changed, each to a value of its own, is a conflict: the text's value is
//     taken, and the path is named for the user to confirm first.
// Conflict paths are members joined with dots, an entry of an id-keyed list as its id in brackets
// (`agents.list[ops].model`), as the user finds them in the text.
import { hasTextId, isBlockedKey, memberPath } from './mergePatch'
import { isObject, sameJson, type JsonObject } from '@/logic/objects'

export interface Rebased {
  // The configuration now loaded with the text's edits on it (undefined: the member is absent).
  config: unknown
  // Where the file and the text each changed the same value to one of their own, in the order met.
  conflicts: string[]
}

const idEntryPath = (listPath: string, id: string) => `${listPath}[${id}]`

function rebaseObject(start: JsonObject, mine: JsonObject, current: JsonObject, path: string, conflicts: string[]): JsonObject {
  const out: JsonObject = {}
  for (const [key, value] of Object.entries(current)) if (!isBlockedKey(key)) out[key] = value
  for (const [key, value] of Object.entries(mine)) {
    if (isBlockedKey(key)) continue
    const merged = rebase(start[key], value, current[key], memberPath(path, key), conflicts)
    if (merged === undefined) delete out[key]
    else out[key] = merged
  }
  return out
}

type IdEntry = JsonObject & { id: string }

function rebaseById(start: IdEntry[], mine: IdEntry[], current: IdEntry[], path: string, conflicts: string[]): unknown[] {
  const byId = (list: IdEntry[]) => new Map(list.map((entry) => [entry.id, entry] as const))
  const started = byId(start)
  const edited = byId(mine)
  const out: unknown[] = []
  const seen = new Set<string>()
  const put = (id: string, entry: unknown) => {
    if (seen.has(id)) return
    seen.add(id)
    const merged = rebase(started.get(id), edited.get(id), entry, idEntryPath(path, id), conflicts)
    if (merged !== undefined) out.push(merged)
  }
  for (const entry of current) put(entry.id, entry)
  for (const entry of mine) put(entry.id, undefined)
  return out
}

const idKeyed = (list: unknown): list is IdEntry[] => Array.isArray(list) && list.every(hasTextId)

function rebase(start: unknown, mine: unknown, current: unknown, path: string, conflicts: string[]): unknown {
  if (sameJson(mine, start)) return current
  if (sameJson(current, start) || sameJson(mine, current)) return mine
  if (isObject(mine) && isObject(current)) return rebaseObject(isObject(start) ? start : {}, mine, current, path, conflicts)
  if (idKeyed(mine) && idKeyed(current) && idKeyed(start)) return rebaseById(start, mine, current, path, conflicts)
  conflicts.push(path)
  return mine
}

// `mine` (the text, read as JSON) with its edits since `start` (the source view it was started
// on) put onto `current` (the source view now loaded). None of the three is changed.
export function rebaseEdits(start: unknown, mine: unknown, current: unknown): Rebased {
  const conflicts: string[] = []
  const config = structuredClone(rebase(start, mine, current, '', conflicts))
  return { config, conflicts }
}
