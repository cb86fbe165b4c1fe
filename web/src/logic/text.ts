// Text lookup: a key of the dictionaries, the current language, and named values for the
// "{name}" placeholders.

export type TextValues = Readonly<Record<string, string | number | boolean | null | undefined>>
export type Table = Readonly<Record<string, string>>

// Replaces every "{name}" of each given value; a placeholder without a value stays as it is.
export function fill(text: string, values?: TextValues): string {
  if (!values) return text
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) && values[name] !== undefined ? String(values[name]) : whole,
  )
}

// The text of `key` in `table`, else in `fallback` (English), else the key itself.
export function lookup(table: Table, fallback: Table, key: string, values?: TextValues): string {
  const own = Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined
  const text = own ?? (Object.prototype.hasOwnProperty.call(fallback, key) ? fallback[key] : undefined) ?? key
  return fill(text, values)
}

// The key of a counted text: the singular key (`…One`, or the bare key) when `n` is exactly
// 1, else the plural one (`…Other`, or `…Plural`).
export function pluralKey(n: number, one: string, other: string): string {
  return n === 1 ? one : other
}
