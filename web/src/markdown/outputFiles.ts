// The files the agent read or wrote in a conversation, and how a name in a message is matched
// against them: by its path (full or within the workspace), or by its bare name when no other
// file of the conversation carries that name.
import { gatewayMethods } from '@/bridge/gateway'
import type { Invoke } from '@/bridge/typed'
import { sessionKeyOf } from '@/logic/sessionKey'
import type { OutputFile } from './types'

export interface OutputMap {
  byPath: ReadonlyMap<string, OutputFile>
  byName: ReadonlyMap<string, OutputFile>
}

export const EMPTY_OUTPUTS: OutputMap = { byPath: new Map(), byName: new Map() }

export function normaliseName(text: string): string {
  let s = text.trim().replace(/\\/g, '/')
  if (s.startsWith('./')) s = s.slice(2)
  return s.trim().toLowerCase()
}

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/)
  return parts[parts.length - 1] ?? ''
}

export function buildOutputMap(files: readonly OutputFile[]): OutputMap {
  const byPath = new Map<string, OutputFile>()
  const named = new Map<string, Map<string, OutputFile>>()
  for (const file of files) {
    const path = normaliseName(file.path)
    byPath.set(path, file)
    if (file.workspacePath) byPath.set(normaliseName(file.workspacePath), file)
    const name = normaliseName(file.name)
    if (!name) continue
    const same = named.get(name) ?? new Map<string, OutputFile>()
    same.set(path, file)
    named.set(name, same)
  }
  const byName = new Map<string, OutputFile>()
  for (const [name, same] of named) if (same.size === 1) byName.set(name, [...same.values()][0])
  return { byPath, byName }
}

export function isEmptyOutputMap(map: OutputMap | null | undefined): boolean {
  return !map || (map.byPath.size === 0 && map.byName.size === 0)
}

// The output file that `text` names, if any.
export function findOutput(map: OutputMap, text: string): OutputFile | undefined {
  const key = normaliseName(text)
  if (!key) return undefined
  return map.byPath.get(key) ?? map.byName.get(key)
}

const EXTENSIONS = new Set(
  ('md markdown txt rtf csv tsv json yaml yml xls xlsx doc docx ppt pptx pdf png jpg jpeg gif svg webp zip gz ' +
    'tar 7z py sh js ts tsx rs go java rb php htm html css log mp4 mov mp3 wav m4a').split(' '),
)
const LONGEST_EXTENSION = 8
const MAX_TAIL = 120

function isWordChar(ch: string | undefined): boolean {
  return ch !== undefined && /^[A-Za-z0-9_]$/.test(ch)
}

function isCjk(code: number): boolean {
  return (
    (code >= 0x4e00 && code <= 0x9fff) ||
    (code >= 0x3400 && code <= 0x4dbf) ||
    (code >= 0xf900 && code <= 0xfaff) ||
    (code >= 0x20000 && code <= 0x2fa1f)
  )
}

function isNameChar(s: string, i: number): boolean {
  const ch = s[i]
  return isWordChar(ch) || ch === '-' || isCjk(s.codePointAt(i) ?? 0)
}

function charLength(s: string, i: number): number {
  return (s.codePointAt(i) ?? 0) > 0xffff ? 2 : 1
}

// Where a file name or relative path written from `start` ends (exclusive), or -1: a name
// character, then up to 120 name characters, dots and slashes, ending in a known extension and
// followed by no word character. The longest such name wins. `clearUntil` is where the run of
// name characters ended when it held no name at all: no name starts before it either.
export function outputNameScan(s: string, start: number): { end: number; clearUntil: number } {
  const none = { end: -1, clearUntil: -1 }
  if (!isNameChar(s, start)) return none
  const before = s[start - 1]
  if (start > 0 && (isWordChar(before) || before === '\\' || before === '/' || before === '.' || before === '~')) return none
  let best = -1
  let i = start + charLength(s, start)
  let count = 0
  while (i < s.length && count <= MAX_TAIL) {
    const ch = s[i]
    if (ch === '.') {
      // A known extension after this dot.
      let j = i + 1
      while (j < s.length && j - i - 1 < LONGEST_EXTENSION && /^[A-Za-z0-9]$/.test(s[j])) j++
      for (let e = j; e > i + 1; e--) {
        if (EXTENSIONS.has(s.slice(i + 1, e).toLowerCase()) && !isWordChar(s[e])) {
          best = e
          break
        }
      }
    } else if (!(ch === '/' || ch === '\\' || isNameChar(s, i))) {
      break
    }
    i += charLength(s, i)
    count++
  }
  return { end: best, clearUntil: best < 0 && count <= MAX_TAIL ? i : -1 }
}

// The files of a `sessions.files.list` reply that count as the conversation's output.
export function outputFilesOf(reply: unknown): OutputFile[] {
  const files = (reply as { files?: unknown } | null)?.files
  if (!Array.isArray(files)) return []
  const out: OutputFile[] = []
  for (const entry of files as Record<string, unknown>[]) {
    if (!entry || typeof entry !== 'object' || entry.missing === true) continue
    if (entry.kind !== 'modified' && entry.kind !== 'mixed' && entry.kind !== 'read') continue
    const path = typeof entry.path === 'string' ? entry.path.trim() : ''
    if (!path) continue
    const name = typeof entry.name === 'string' && entry.name.trim() ? entry.name.trim() : lastSegment(path)
    const file: OutputFile = { path, name }
    if (typeof entry.workspacePath === 'string' && entry.workspacePath.trim()) file.workspacePath = entry.workspacePath
    out.push(file)
  }
  return out
}

// The output maps of the most recently refreshed conversations. Every refresh takes a number;
// only the newest refresh of a conversation may store its result.
export class OutputMaps {
  private readonly maps = new Map<string, OutputMap>()
  private readonly newest = new Map<string, number>()
  private counter = 0

  constructor(private readonly keep = 5) {}

  get(conversationId: string): OutputMap {
    return this.maps.get(conversationId) ?? EMPTY_OUTPUTS
  }

  begin(conversationId: string): number {
    this.counter += 1
    this.newest.set(conversationId, this.counter)
    return this.counter
  }

  // False when a newer refresh of the conversation has begun.
  store(conversationId: string, ticket: number, map: OutputMap): boolean {
    if (this.newest.get(conversationId) !== ticket) return false
    this.maps.delete(conversationId)
    this.maps.set(conversationId, map)
    while (this.maps.size > this.keep) {
      const oldest = this.maps.keys().next().value as string
      this.maps.delete(oldest)
      this.newest.delete(oldest)
    }
    return true
  }

  // Asks the gateway for the conversation's files; the map in hand is returned unchanged when
  // the request fails or a newer refresh overtook this one.
  async refresh(invoke: Invoke, conversationId: string, agentId: string | null | undefined): Promise<OutputMap> {
    const ticket = this.begin(conversationId)
    const sessionKey = sessionKeyOf(conversationId, agentId)
    try {
      const reply = await gatewayMethods(invoke).sessionFilesList(sessionKey, agentId?.trim() ? agentId : undefined)
      this.store(conversationId, ticket, buildOutputMap(outputFilesOf(reply)))
    } catch (e) {
      console.warn('[chat] session file list unavailable; names stay plain text', e)
    }
    return this.get(conversationId)
  }
}
