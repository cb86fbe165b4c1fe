// The page's local storage, guarded: every key carries the prefix "vel.", and a storage that
// is disabled, full or holds a value that does not parse never fails a caller: reads give the
// default, writes are dropped.

export const STORAGE_PREFIX = 'vel.'

// The storage in use; tests swap it (or set none, as a page whose storage is switched off).
let backend: Storage | null | undefined

function storage(): Storage | null {
  if (backend !== undefined) return backend
  try {
    return globalThis.localStorage ?? null
  } catch {
    return null // reading `localStorage` itself throws where storage is disabled
  }
}

export function useStorageBackend(s: Storage | null | undefined): void {
  backend = s
}

// The text under `key`, or null when it is absent or cannot be read.
export function readText(key: string): string | null {
  try {
    return storage()?.getItem(STORAGE_PREFIX + key) ?? null
  } catch {
    return null
  }
}

// The value under `key` read by `parse`, or `fallback` when it is absent, unreadable, or
// `parse` throws or answers undefined.
export function readStored<T>(key: string, parse: (text: string) => T | undefined, fallback: T): T {
  const text = readText(key)
  if (text === null) return fallback
  try {
    const value = parse(text)
    return value === undefined ? fallback : value
  } catch {
    return fallback
  }
}

// Stores `text` under `key`; false when the storage refused it.
export function writeText(key: string, text: string): boolean {
  try {
    const s = storage()
    if (!s) return false
    s.setItem(STORAGE_PREFIX + key, text)
    return true
  } catch {
    return false
  }
}

export function removeStored(key: string): void {
  try {
    storage()?.removeItem(STORAGE_PREFIX + key)
  } catch {
    // nothing to do: the key stays
  }
}

// Readers for the value shapes the page stores.
export const parseBool = (text: string): boolean | undefined =>
  text === 'true' ? true : text === 'false' ? false : undefined

export function parseOneOf<T extends string>(choices: readonly T[]) {
  return (text: string): T | undefined => (choices as readonly string[]).includes(text) ? (text as T) : undefined
}
