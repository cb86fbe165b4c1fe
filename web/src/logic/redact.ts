// Secrets taken out of a text before the user shares it (the support report's gateway log).
// The rules run in this order over the whole text; each masked secret becomes "•••":
//   1. OpenAI-style keys: "sk-" and at least six of [A-Za-z0-9_-] → "sk-•••".
//   2. "Bearer" (any case), white space and a token → "Bearer •••".
//   3. JWT-shaped texts: three base64url parts joined by dots, the first starting "eyJ".
//   4. The user info of an address: "scheme://user:pass@host" → "scheme://•••@host".
//   5. A JSON member whose name ends in token, secret, key, password or authorization (any case)
//      with a text value → "name":"•••", also where the JSON sits escaped inside a JSON text.
//   6. A `name=value` parameter (query, form or logfmt) whose name ends so → "name=•••"; the value
//      runs up to the next "&", white space, quote or apostrophe, or is a quoted text.
// A few member names end so but never hold a secret (the gateway's session and request keys);
// they stay readable so the report still says which session a line is about.

export const MASK = '•••'

// Names ending in a secret word that hold no secret, compared without case.
export const READABLE_NAMES: readonly string[] = ['sessionKey', 'idempotencyKey', 'skillKey', 'mainKey']

const readable = new Set(READABLE_NAMES.map((n) => n.toLowerCase()))
const isReadable = (name: string) => readable.has(name.toLowerCase())

const SECRET_SUFFIX = '(?:token|secret|key|password|authorization)'

const OPENAI_KEY = /sk-[A-Za-z0-9_-]{6,}/g
const BEARER = /\bBearer\s+[A-Za-z0-9._~+/=-]+/gi
const JWT = /(?<![A-Za-z0-9_-])eyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*/g
const URL_USER_INFO = /\b([A-Za-z][A-Za-z0-9+.-]*:\/\/)[^\s/?#@"'<>]+@/g
// "name": "value" (the value's escapes kept whole; a value never runs past its line).
const JSON_MEMBER = new RegExp(`"([^"\\\\\\r\\n]*${SECRET_SUFFIX})"\\s*:\\s*"(?:[^"\\\\\\r\\n]|\\\\.)*"`, 'gi')
// \"name\": \"value\" — the same member inside a JSON text that is itself a JSON string.
const ESCAPED_JSON_MEMBER = new RegExp(`\\\\"([^"\\\\\\r\\n]*${SECRET_SUFFIX})\\\\"\\s*:\\s*\\\\"(?:(?!\\\\").)*\\\\"`, 'gi')
// name=value, name="value", name='value', and name=\"value\" inside a JSON text.
const PARAMETER = new RegExp(
  `(?<![A-Za-z0-9_.-])([A-Za-z0-9_.-]*${SECRET_SUFFIX})=(\\\\"(?:(?!\\\\").)*\\\\"|"[^"\\r\\n]*"|'[^'\\r\\n]*'|[^&\\s"'\\\\]+)`,
  'gi',
)

export function redact(text: string): string {
  return text
    .replace(OPENAI_KEY, `sk-${MASK}`)
    .replace(BEARER, `Bearer ${MASK}`)
    .replace(JWT, MASK)
    .replace(URL_USER_INFO, `$1${MASK}@`)
    .replace(JSON_MEMBER, (whole, name: string) => (isReadable(name) ? whole : `"${name}":"${MASK}"`))
    .replace(ESCAPED_JSON_MEMBER, (whole, name: string) => (isReadable(name) ? whole : `\\"${name}\\":\\"${MASK}\\"`))
    .replace(PARAMETER, (whole, name: string) => (isReadable(name) ? whole : `${name}=${MASK}`))
}
