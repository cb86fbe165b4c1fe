// The gateway's log lines as the Logs page shows them. The gateway writes one JSON object a
// line: its own logger's records (the values logged as members "0", "1", … and a `_meta` object
// with the date, the level and the logger's name) and plain records with `message` and `level`.
// Anything else, and every line that is not a JSON object, is shown as it stands.
import { isObject } from '@/logic/objects'
import { parseTimestamp } from '@/logic/timestamps'

export interface ParsedLine {
  kind: 'parsed'
  // As shown: the local time of day, or the source's text (see `shownTime`).
  time: string
  level: string
  subsystem: string
  message: string
}

export interface RawLine {
  kind: 'raw'
  raw: string
}

export type LogLine = ParsedLine | RawLine

// A time as the line shows it: a timestamp as the local time of day ("14:03:05"); a longer text
// that is no timestamp the time part of an ISO-like one (its characters 12 to 19); else the text.
export function shownTime(value: unknown): string {
  if (typeof value !== 'string') return ''
  const time = parseTimestamp(value)
  if (time !== null) return new Date(time).toLocaleTimeString('en-GB')
  return value.length >= 19 ? value.slice(11, 19) : value
}

const jsonText = (value: unknown): string => (typeof value === 'string' ? value : JSON.stringify(value))

// A sub-logger's name is the JSON of its bindings ('{"subsystem":"gateway/ws"}'); the subsystem
// is their `subsystem`, and any other name is the subsystem itself.
function subsystemOf(name: unknown): string {
  if (typeof name !== 'string') return ''
  try {
    const bindings: unknown = JSON.parse(name)
    if (isObject(bindings) && typeof bindings.subsystem === 'string') return bindings.subsystem
  } catch {
    // a plain name
  }
  return name
}

function loggerRecord(record: Record<string, unknown>, meta: Record<string, unknown>): ParsedLine {
  const name = meta.name
  const numbered = Object.keys(record)
    .filter((key) => /^\d+$/.test(key))
    .sort((a, b) => Number(a) - Number(b))
    .map((key) => jsonText(record[key]))
  // A sub-logger repeats its bindings as the first value logged.
  if (typeof name === 'string' && name.startsWith('{"subsystem"') && numbered[0] === name) numbered.shift()
  let message = numbered.join('  ')
  if (numbered.length === 0) {
    const rest: Record<string, unknown> = { ...record }
    delete rest._meta
    if (Object.keys(rest).length > 0) message = JSON.stringify(rest)
  }
  return {
    kind: 'parsed',
    time: shownTime(meta.date),
    level: typeof meta.logLevelName === 'string' ? meta.logLevelName : '',
    subsystem: subsystemOf(name),
    message,
  }
}

export function parseLogLine(raw: string): LogLine {
  let record: unknown
  try {
    record = JSON.parse(raw)
  } catch {
    return { kind: 'raw', raw }
  }
  if (!isObject(record)) return { kind: 'raw', raw }
  if (isObject(record._meta)) return loggerRecord(record, record._meta)
  if (typeof record.message === 'string' && typeof record.level === 'string') {
    return {
      kind: 'parsed',
      time: shownTime(record.time),
      level: record.level.toUpperCase(),
      subsystem: typeof record.subsystem === 'string' ? record.subsystem : '',
      message: record.message,
    }
  }
  return { kind: 'raw', raw }
}

// The colour of a level's name on the log's dark panel.
export function levelColour(level: string): string {
  switch (level.toUpperCase()) {
    case 'ERROR':
    case 'FATAL':
      return '#f87171'
    case 'WARN':
      return '#fbbf24'
    case 'INFO':
      return '#5eb1ef'
    default:
      return '#a1a1aa'
  }
}

// What the filter looks in: the time, level, subsystem and message as shown, in lower case.
export function searchText(line: LogLine): string {
  const parts = line.kind === 'raw' ? [line.raw] : [line.time, line.level, line.subsystem, line.message]
  return parts.join(' ').toLowerCase()
}

// The lines the filter keeps (all of them for a blank filter), case ignored.
export function filterLines(lines: readonly LogLine[], filter: string): LogLine[] {
  const needle = filter.trim().toLowerCase()
  return needle === '' ? [...lines] : lines.filter((line) => searchText(line).includes(needle))
}
