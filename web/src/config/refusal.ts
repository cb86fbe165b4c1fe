// The gateway's refusal to write a configuration much smaller than the one on disk, read from its
// failure text. The gateway answers "Config write rejected: <path> (size-drop:1000->250). …:
// code=CONFIG_WRITE_REJECTED", cut after 240 characters, so under a long configuration path the
// code may be lost: the words "config write rejected" count as well. The reason is
// `size-drop:<before>-><after>` or `size-drop-vs-last-good:<before>-><after>`; the arrow may also
// come as "→" or HTML-escaped ("-&gt;", "&#8594;"), with blanks around it.

const REFUSAL = /CONFIG_WRITE_REJECTED|config write rejected/i
const SIZE_DROP = /size-drop\D*?(\d+)\s*(?:→|->|-&gt;|&#8594;)\s*(\d+)/i

export interface WriteRefusal {
  previousBytes?: number
  nextBytes?: number
  // How much smaller the configuration would be, in whole percent; null when the sizes are not
  // both known and non-zero.
  percent: number | null
}

// The refusal a failure text reports, or null when it reports none.
export function readWriteRefusal(message: string): WriteRefusal | null {
  if (!REFUSAL.test(message)) return null
  const sizes = SIZE_DROP.exec(message)
  if (!sizes) return { percent: null }
  const previousBytes = Number(sizes[1])
  const nextBytes = Number(sizes[2])
  const percent = previousBytes > 0 && nextBytes > 0 ? Math.round((1 - nextBytes / previousBytes) * 100) : null
  return { previousBytes, nextBytes, percent }
}

export type WriteRefusalKey = 'config.writeRejectedPct' | 'config.writeRejected'
export type WriteRefusalText = (key: WriteRefusalKey, values?: { pct: number }) => string

// The user's text of a refusal: how much smaller, when known, else the general one.
export function writeRefusalText(refusal: WriteRefusal, text: WriteRefusalText): string {
  return refusal.percent === null ? text('config.writeRejected') : text('config.writeRejectedPct', { pct: refusal.percent })
}

export class ConfigWriteRejectedError extends Error {
  override readonly name = 'ConfigWriteRejectedError'
  readonly previousBytes?: number
  readonly nextBytes?: number
  constructor(message: string, refusal: WriteRefusal) {
    super(message)
    if (refusal.previousBytes !== undefined) this.previousBytes = refusal.previousBytes
    if (refusal.nextBytes !== undefined) this.nextBytes = refusal.nextBytes
  }
}

// The refusal of `message` as an error carrying the user's text, or null when it is no refusal.
export function writeRejectedError(message: string, text: WriteRefusalText): ConfigWriteRejectedError | null {
  const refusal = readWriteRefusal(message)
  return refusal ? new ConfigWriteRejectedError(writeRefusalText(refusal, text), refusal) : null
}
