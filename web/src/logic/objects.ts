// Replies and stored values are read field by field; an object here is a JSON object (not an
// array, not null).
export type JsonObject = Record<string, unknown>

export function isObject(v: unknown): v is JsonObject {
  return typeof v === 'object' && v !== null && !Array.isArray(v)
}
