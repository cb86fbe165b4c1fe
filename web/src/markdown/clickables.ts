// The things in plain text a reader can click: web addresses, local absolute paths and the
// conversation's output files. Each finder looks at one position and says where the thing
// written there ends, so a caller can scan a text once from left to right.
import { findOutput, isEmptyOutputMap, outputNameScan, type OutputMap } from './outputFiles'
import type { Inline, OutputFile } from './types'

const URL_CHARS = /^[A-Za-z0-9\-._~:/?#[\]@!$&'()*+,;=%]$/
const WEB_TRAILING = new Set([...'.,;:!?，。；：！？、…"\'”’）)]}】》」』'])
const PATH_TRAILING = new Set([...'.,;:!?。，、；：！？)）]】」』>'])
const PATH_STOPS = new Set([...'"\'`<>|*?“”‘’'])
const HOST_CHAR = /^[A-Za-z0-9._-]$/
const ASCII_ALNUM = /^[A-Za-z0-9]$/
// Before a path that starts with "/" or "~/": not part of a word, a number or a relative path.
const UNIX_PATH_NEIGHBOUR = /^[\p{L}\p{N}._~/\\:-]$/u

function isBlank(ch: string): boolean {
  return /^\s$/.test(ch)
}

// The end of the web address starting at `i`, or -1.
export function webAddressEnd(s: string, i: number): number {
  const scheme = s.startsWith('https://', i) ? 8 : s.startsWith('http://', i) ? 7 : 0
  if (scheme === 0 || (i > 0 && ASCII_ALNUM.test(s[i - 1]))) return -1
  let end = i + scheme
  while (end < s.length && URL_CHARS.test(s[end])) end++
  while (end > i + scheme && WEB_TRAILING.has(s[end - 1])) end--
  return end > i + scheme ? end : -1
}

function pathBodyStart(s: string, i: number): number {
  const before = i > 0 ? s[i - 1] : ''
  const ch = s[i]
  if (/^[A-Za-z]$/.test(ch) && s[i + 1] === ':' && (s[i + 2] === '\\' || s[i + 2] === '/')) {
    return before && ASCII_ALNUM.test(before) ? -1 : i + 3
  }
  if (ch === '\\' && s[i + 1] === '\\') {
    if (before && ASCII_ALNUM.test(before)) return -1
    let j = i + 2
    while (j < s.length && HOST_CHAR.test(s[j])) j++
    return j > i + 2 && (s[j] === '\\' || s[j] === '/') ? j + 1 : -1
  }
  if (ch === '/' || (ch === '~' && s[i + 1] === '/')) {
    if (before && UNIX_PATH_NEIGHBOUR.test(before)) return -1
    return ch === '/' ? i + 1 : i + 2
  }
  return -1
}

// The end of the local path starting at `i` (a drive, a network share, "/" or "~/"), or -1.
export function localPathEnd(s: string, i: number): number {
  const body = pathBodyStart(s, i)
  if (body < 0) return -1
  let end = body
  while (end < s.length && !isBlank(s[end]) && !PATH_STOPS.has(s[end])) end++
  while (end > i && PATH_TRAILING.has(s[end - 1])) end--
  let bare = end
  while (bare > i && (s[bare - 1] === '/' || s[bare - 1] === '\\')) bare--
  return bare - i > 2 ? end : -1
}

// Finds names of known output files in one text. Positions must not go backwards; a run of
// name characters that holds no name is looked at once, not once per position.
export class OutputNames {
  private clearUntil = -1
  private dot = -2

  constructor(
    private readonly s: string,
    private readonly outputs: OutputMap | null,
  ) {}

  // The end of the known output file's name starting at `i`, or -1.
  end(i: number): number {
    if (isEmptyOutputMap(this.outputs) || i < this.clearUntil) return -1
    // Every name has a dot, at most 122 characters in.
    if (this.dot !== -1 && this.dot < i) this.dot = this.s.indexOf('.', i)
    if (this.dot < 0 || this.dot - i > 122) return -1
    const scan = outputNameScan(this.s, i)
    if (scan.clearUntil > 0) this.clearUntil = scan.clearUntil
    return scan.end > 0 && findOutput(this.outputs!, this.s.slice(i, scan.end)) ? scan.end : -1
  }
}

export interface Detect {
  web: boolean
  paths: boolean
  outputs: OutputMap | null
}

// The end of whatever clickable thing starts at `i`, or -1.
export function clickableEnd(s: string, i: number, d: Detect, names: OutputNames): number {
  let end = d.web ? webAddressEnd(s, i) : -1
  if (end < 0 && d.paths) end = localPathEnd(s, i)
  if (end < 0 && d.paths) end = names.end(i)
  return end
}

export function pushText(out: Inline[], v: string): void {
  if (!v) return
  const last = out[out.length - 1]
  if (last && last.kind === 'text') last.v += v
  else out.push({ kind: 'text', v })
}

function pathRun(v: string, outputs: OutputMap | null): Inline {
  const f: OutputFile | undefined = isEmptyOutputMap(outputs) ? undefined : findOutput(outputs!, v)
  return f ? { kind: 'output', v, f, mono: false } : { kind: 'path', v }
}

// Splits the plain text s[from, to) into text, web address, path and output-file runs. The
// character before `from` still counts as what precedes the text.
export function splitPlain(s: string, from: number, to: number, d: Detect, out: Inline[]): void {
  const base = from > 0 ? from - 1 : 0
  const text = s.slice(base, to)
  const names = new OutputNames(text, d.outputs)
  let plain = from - base
  let i = plain
  while (i < text.length) {
    let end = d.web ? webAddressEnd(text, i) : -1
    let run: Inline | null = null
    if (end > 0) {
      run = { kind: 'link', href: text.slice(i, end), c: [{ kind: 'text', v: text.slice(i, end) }] }
    } else if (d.paths && (end = localPathEnd(text, i)) > 0) {
      run = pathRun(text.slice(i, end), d.outputs)
    } else if (d.paths && (end = names.end(i)) > 0) {
      const v = text.slice(i, end)
      run = { kind: 'output', v, f: findOutput(d.outputs!, v)!, mono: false }
    }
    if (run) {
      pushText(out, text.slice(plain, i))
      out.push(run)
      i = plain = end
    } else {
      i += 1
    }
  }
  pushText(out, text.slice(plain))
}
