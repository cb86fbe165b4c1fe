// A configuration patch merged into a configuration the way the gateway's `config.patch` merges
// it, so that the page can judge what a patch will leave on disk before sending it.
//
// JSON merge patch (RFC 7386): an object merges member by member, `null` deletes the member,
// anything else replaces it. Over that, as the gateway does: a list whose stored entries are all
// objects with a non-empty text `id` merges entry by entry (a patch entry with a known id merges
// into that entry, any other is appended), unless its path is one of `replacePaths`; every other
// list is replaced whole. Members named `__proto__`, `prototype` or `constructor` are ignored.
import { isObject, type JsonObject } from '@/logic/objects'

const BLOCKED_KEYS = new Set(['__proto__', 'prototype', 'constructor'])

export function isBlockedKey(key: string): boolean {
  return BLOCKED_KEYS.has(key)
}

// An entry of a list that merges by id.
export function hasTextId(value: unknown): value is JsonObject & { id: string } {
  return isObject(value) && typeof value.id === 'string' && value.id.length > 0
}

// A path as the gateway writes it: members joined with dots, an entry of an id-keyed list as
// `[]` after the list's path (`agents.list[].tools.allow`).
export function memberPath(parent: string, key: string): string {
  return parent ? `${parent}.${key}` : key
}

export function entryPath(listPath: string): string {
  return `${listPath}[]`
}

export interface MergeOptions {
  // Paths of lists that the patch replaces whole even when they merge by id.
  replacePaths?: Iterable<string>
}

function mergeById(base: unknown[], patch: unknown[], replace: ReadonlySet<string>, path: string): unknown[] | null {
  if (!base.every(hasTextId)) return null
  const merged: unknown[] = [...base]
  const indexById = new Map<string, number>()
  base.forEach((entry, index) => indexById.set((entry as { id: string }).id, index))
  for (const entry of patch) {
    if (!hasTextId(entry)) {
      merged.push(structuredClone(entry))
      continue
    }
    const at = indexById.get(entry.id)
    if (at === undefined) {
      merged.push(structuredClone(entry))
      indexById.set(entry.id, merged.length - 1)
    } else {
      merged[at] = merge(merged[at], entry, replace, entryPath(path))
    }
  }
  return merged
}

function merge(base: unknown, patch: unknown, replace: ReadonlySet<string>, path: string): unknown {
  if (!isObject(patch)) return structuredClone(patch)
  const result: JsonObject = isObject(base) ? { ...base } : {}
  for (const [key, value] of Object.entries(patch)) {
    if (isBlockedKey(key)) continue
    const at = memberPath(path, key)
    if (value === null) {
      delete result[key]
      continue
    }
    const stored = result[key]
    if (Array.isArray(stored) && Array.isArray(value) && !replace.has(at)) {
      const merged = mergeById(stored, value, replace, at)
      if (merged) {
        result[key] = merged
        continue
      }
    }
    result[key] = isObject(value) ? merge(isObject(stored) ? stored : {}, value, replace, at) : structuredClone(value)
  }
  return result
}

// The configuration `patch` makes of `base`; neither is changed.
export function mergePatch(base: unknown, patch: unknown, options: MergeOptions = {}): unknown {
  return structuredClone(merge(base, patch, new Set(options.replacePaths ?? []), ''))
}
