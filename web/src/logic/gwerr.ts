// Failures of commands and gateway methods as the user reads them: a message that matches a
// row of this table is shown as that row's text; anything else as it stands.

export type GatewayFailureKey =
  | 'gwerr.scope'
  | 'gwerr.tokenMissing'
  | 'gwerr.notPaired'
  | 'gwerr.authExpired'
  | 'gwerr.unreachable'
  | 'gwerr.timeout'
  | 'gwerr.attachmentTooComplex'

function words(...texts: string[]): RegExp {
  return new RegExp(texts.map((t) => t.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('|'), 'i')
}

// Tested in this order; the first row that matches wins.
const ROWS: readonly { key: GatewayFailureKey; pattern: RegExp }[] = [
  {
    key: 'gwerr.scope',
    pattern: words('AUTH_SCOPE_MISMATCH', 'scope_mismatch', 'scope-upgrade', 'missing scope', 'operator.admin'),
  },
  { key: 'gwerr.tokenMissing', pattern: words('AUTH_TOKEN_MISSING') },
  { key: 'gwerr.notPaired', pattern: words('NOT_PAIRED', 'PAIRING_REQUIRED') },
  {
    key: 'gwerr.authExpired',
    // "…token … expired…", "…expired … token…", and 401 as a number of its own (not 4011).
    pattern: /not authenticated|unauthorized|\w*token\b.*\bexpired\w*|\w*expired\b.*\btoken\w*|\b401\b/i,
  },
  {
    key: 'gwerr.unreachable',
    pattern: words('backend unreachable', 'ws connect', 'connection refused', 'ECONNREFUSED', 'worker closed', 'actively refused'),
  },
  // "timeout", "time out", "timed out", "timedout", and "deadline exceeded".
  { key: 'gwerr.timeout', pattern: /tim(?:e|ed)\s?out|deadline exceeded/i },
  {
    key: 'gwerr.attachmentTooComplex',
    pattern: words('Maximum call stack size exceeded', 'ATTACHMENT_TOO_COMPLEX', 'too large or too complex'),
  },
]

// The message of a failure: an error object's message, else the value as text.
export function failureMessage(failure: unknown): string {
  if (failure instanceof Error) return failure.message
  if (typeof failure === 'string') return failure
  if (failure && typeof failure === 'object' && typeof (failure as { message?: unknown }).message === 'string')
    return (failure as { message: string }).message
  return String(failure)
}

// A gateway's refusal reaches the page as "backend error (0): {"code":…,"message":…}": the JSON
// of the gateway's error after the shell's prefix.
const GATEWAY_REFUSAL = /^backend error \(\d+\):\s*(\{[\s\S]*\})\s*$/

// What a refusal says: the `message` of the gateway's error when the failure carries one (a
// write refused for its base hash, its rate, its size, its content), else the failure's message
// as it stands. Every page that writes shows its failures through this.
export function refusalMessage(failure: unknown): string {
  const message = failureMessage(failure)
  const json = GATEWAY_REFUSAL.exec(message.trim())
  if (!json) return message
  try {
    const error: unknown = JSON.parse(json[1])
    const said = error && typeof error === 'object' ? (error as { message?: unknown }).message : undefined
    return typeof said === 'string' && said.trim() !== '' ? said : message
  } catch {
    return message
  }
}

// The dictionary key for a failure message, or null when it is shown as it stands. A rejected
// configuration write is the configuration editor's to explain, so it maps to nothing here.
export function gatewayFailureKey(message: string): GatewayFailureKey | null {
  if (message === '' || /CONFIG_WRITE_REJECTED/i.test(message)) return null
  for (const row of ROWS) if (row.pattern.test(message)) return row.key
  return null
}
