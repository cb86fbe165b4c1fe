// The persona files of the marketplace, `personas/<division>/<n>-<id>.md`: reading one, and
// putting them all in the marketplace's order.
//
// A file is a front matter of the persona's short fields between two `---` lines, then the
// persona itself (its `content`, the rest of the file exactly as it stands):
//
//   ---
//   id: academic-anthropologist
//   name: Cultural Anthropologist
//   vibe: What people say, what they do, and the gap between them.
//   …
//   ---
//   # Cultural Anthropologist — making sense of people in their own terms
//
// A field is one `key: value` line, every field exactly once. The value is the rest of the line
// as written, colons and quotes included. A value that is empty, starts or ends with a space,
// holds a line break or starts with a double quote is written as a JSON string instead:
// `vibe: ""`, `vibe: "two\nlines"`, `vibe: "\"Quoted\", he said"`.

import type { PersonaRecord } from './types'

type Field = Exclude<keyof PersonaRecord, 'content'>

// The front matter's keys: every field of a persona but its content (the type keeps the list
// complete).
const FIELDS: Record<Field, true> = {
  id: true,
  name: true,
  emoji: true,
  division: true,
  description: true,
  vibe: true,
  color: true,
  specialty: true,
  whenToUse: true,
}

const isField = (key: string): key is Field => Object.prototype.hasOwnProperty.call(FIELDS, key)

// The value of a front-matter line after `key: `, or why it cannot be read.
function fieldValue(written: string): string | Error {
  if (!written.startsWith('"')) {
    if (written === '') return new Error('an empty value is written ""')
    if (/^\s|\s$/.test(written)) return new Error('a value with a space at an end is written as a JSON string')
    return written
  }
  try {
    // A JSON text that starts with " is a string or is not JSON at all.
    return JSON.parse(written) as string
  } catch {
    return new Error('a value starting with " must be one JSON string')
  }
}

// The persona of one file; throws an error naming the file (and the line) when it breaks the
// rules above.
export function readPersonaFile(file: string, text: string): PersonaRecord {
  function fail(line: number | null, why: string): never {
    throw new Error(`${file}${line === null ? '' : `, line ${line}`}: ${why}`)
  }
  const lines = text.split('\n')
  if (lines[0] !== '---') fail(1, 'the file does not open with a "---" line')
  const close = lines.indexOf('---', 1)
  if (close < 0) fail(null, 'the front matter has no closing "---" line')

  const fields: Partial<Record<Field, string>> = {}
  for (let i = 1; i < close; i += 1) {
    const m = /^(\w+): (.*)$/s.exec(lines[i])
    if (!m) fail(i + 1, 'not a "key: value" line')
    const [, key, written] = m
    if (!isField(key)) fail(i + 1, `unknown key "${key}"`)
    if (fields[key] !== undefined) fail(i + 1, `"${key}" is given twice`)
    const value = fieldValue(written)
    if (value instanceof Error) fail(i + 1, value.message)
    fields[key] = value
  }
  const missing = Object.keys(FIELDS).filter((k) => fields[k as Field] === undefined)
  if (missing.length > 0) fail(null, `the front matter lacks ${missing.join(', ')}`)

  const content = lines.slice(close + 1).join('\n')
  if (content.trim() === '') fail(null, 'no persona after the front matter')
  const f = fields as Record<Field, string>
  return {
    id: f.id,
    name: f.name,
    emoji: f.emoji,
    division: f.division,
    description: f.description,
    vibe: f.vibe,
    color: f.color,
    content,
    specialty: f.specialty,
    whenToUse: f.whenToUse,
  }
}

// The folder of a division's files: its name in lower case, spaces as hyphens.
const folderOf = (division: string) => division.toLowerCase().replace(/ /g, '-')

// Every persona of `files` (path → text), division after division as `divisions` (folder
// names) lists them, and within a division by the number that starts the file name. Throws an
// error naming the file when a file is misnamed or misplaced, and when a listed division has no
// file or a folder is not listed.
export function orderedCatalogue(files: Readonly<Record<string, string>>, divisions: readonly string[]): PersonaRecord[] {
  const byDivision = new Map<string, { n: number; file: string; record: PersonaRecord }[]>(
    divisions.map((d) => [d, []]),
  )
  for (const [file, text] of Object.entries(files)) {
    const m = /([^/]+)\/(\d+)-([^/]+)\.md$/.exec(file)
    if (!m) throw new Error(`${file}: a persona file is named <number>-<id>.md inside its division's folder`)
    const [, folder, number, id] = m
    const entries = byDivision.get(folder)
    if (!entries) throw new Error(`${file}: the folder "${folder}" is not one of the catalogue's divisions`)
    const record = readPersonaFile(file, text)
    if (record.id !== id) throw new Error(`${file}: the file name does not end in the id "${record.id}"`)
    if (folderOf(record.division) !== folder) {
      throw new Error(`${file}: the division "${record.division}" belongs in the folder "${folderOf(record.division)}"`)
    }
    const n = Number(number)
    const same = entries.find((e) => e.n === n)
    if (same) throw new Error(`${file}: ${same.file} has the same number`)
    entries.push({ n, file, record })
  }
  return [...byDivision].flatMap(([division, entries]) => {
    if (entries.length === 0) throw new Error(`the division "${division}" has no persona files`)
    return entries.sort((a, b) => a.n - b.n).map((e) => e.record)
  })
}
