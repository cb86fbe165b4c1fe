// Secrets taken out of a text before the user shares it (the whole support report: the gateway's
// address, every failure text and the gateway's log). The rules run in this order over the whole
// text; each masked secret becomes "•••", and a key's telling prefix stays so support sees its kind:
//   1. PEM private-key blocks, across lines: "-----BEGIN <kind> PRIVATE KEY-----" up to its END
//      line → "-----BEGIN <kind> PRIVATE KEY-----•••-----END <kind> PRIVATE KEY-----".
//   2. Webhook addresses whose path is the credential: Slack's "hooks.slack.com/services/…"
//      (also workflows/ and triggers/), Discord's "discord.com/api/webhooks/…" and Feishu's and
//      Lark's "open-apis/bot/v2/hook/…" → the address up to that point and "•••" (a full stop or
//      comma after the address stays).
//   3. OpenAI-style keys: "sk-" and at least six of [A-Za-z0-9_-] → "sk-•••".
//   4. Telegram bot tokens: in the Bot API's path ("/bot<id>:<secret>/sendMessage" → "/bot•••/…")
//      and bare ("<six or more digits>:<30 or more of [A-Za-z0-9_-]>" → "•••").
//   5. Slack "xox?-…" and "xapp-…", GitHub "ghp_" "gho_" "ghu_" "ghs_" "ghr_" "github_pat_" and
//      Google "AIza…" keys → "xoxb-•••", "ghp_•••", "AIza•••".
//   6. "Bearer" (any case), spaces or tabs and a token → "Bearer •••" (never past its line).
//   7. JWT-shaped texts: three base64url parts joined by dots, the first starting "eyJ".
//   8. Discord bot tokens: three base64url parts of 23–28, 6–7 and 27–40 characters, the first
//      (the bot's id in base64) starting M, N or O.
//   9. The user info of an address: "scheme://user:pass@host" → "scheme://•••@host".
//  10. Headers: "Authorization: <scheme> <value>" → "Authorization: <scheme> •••" (a value without a
//      scheme is masked whole), "x-api-key: •••" and "x-auth-token: •••"; "Cookie:" and
//      "Set-Cookie:" masked whole: a quoted value inside its quotes, a list of them ([ 'a=1' ], as
//      Node prints a response's headers) inside its brackets, a bare value up to the end of its
//      line (or a quote or backslash, where the header sits inside a JSON text).
//  11. A command line's secret argument: "--token <v>", "--password <v>", "--gateway-token <v>"
//      and the like (a flag whose name ends in token, secret, password, passwd, api key or
//      private key) → "--token •••". A next flag, a "<placeholder>" and "or"/"and" (as usage
//      text reads: "--token or --password") are no value and stay.
//  12. A JSON member whose name ends in token, secret, key, password or authorization (any case)
//      with a text value → "name":"•••", also where the JSON sits escaped inside a JSON text.
//  13. "name: value" as Node prints an object ({ botToken: 'x' }) or as plain text says it
//      (token: x), where the name holds token, secret, password, passwd, api key, private key or
//      encoding AES key (any case) and a space follows the colon; a quoted value is masked inside
//      its quotes. Numbers, true, false, null and undefined are no secret and stay, and so does a
//      dotted path ("a.b.botToken: …"), which is how the gateway names a setting in a finding
//      about it.
//  14. A `name=value` parameter (query, form or logfmt) whose name ends so → "name=•••"; the value
//      runs up to the next "&", white space, quote or apostrophe, or is a quoted text.
//  15. A query parameter that carries a credential under a short name (auth, code, sig, signature,
//      pass, passwd, pwd, jwt) → "?sig=•••".
// A few member names end so but never hold a secret (the gateway's session and request keys);
// they stay readable so the report still says which session a line is about.

export const MASK = '•••'

// Names ending in a secret word that hold no secret, compared without case.
export const READABLE_NAMES: readonly string[] = ['sessionKey', 'idempotencyKey', 'skillKey', 'mainKey']

const readable = new Set(READABLE_NAMES.map((n) => n.toLowerCase()))
const isReadable = (name: string) => readable.has(name.toLowerCase())

const SECRET_SUFFIX = '(?:token|secret|key|password|authorization)'

const PEM_PRIVATE_KEY = /(-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----)[\s\S]+?(-----END [A-Z0-9 ]*PRIVATE KEY-----)/g
const WEBHOOK =
  /\b(https?:\/\/(?:hooks\.slack\.com\/(?:services|workflows|triggers)|(?:(?:ptb|canary)\.)?discord(?:app)?\.com\/api\/(?:v\d+\/)?webhooks|open\.(?:feishu\.cn|larksuite\.com)\/open-apis\/bot\/v2\/hook)\/)[^\s"'`<>?#\\]*[^\s"'`<>?#\\.,;:!)\]]/gi
const OPENAI_KEY = /sk-[A-Za-z0-9_-]{6,}/g
const BEARER = /\bBearer[ \t]+[A-Za-z0-9._~+/=-]+/gi
const JWT = /(?<![A-Za-z0-9_-])eyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*/g
const URL_USER_INFO = /\b([A-Za-z][A-Za-z0-9+.-]*:\/\/)[^\s/?#@"'<>]+@/g
// "name": "value" (the value's escapes kept whole; a value never runs past its line).
const JSON_MEMBER = new RegExp(`"([^"\\\\\\r\\n]*${SECRET_SUFFIX})"\\s*:\\s*"(?:[^"\\\\\\r\\n]|\\\\.)*"`, 'gi')
// \"name\": \"value\" — the same member inside a JSON text that is itself a JSON string.
const ESCAPED_JSON_MEMBER = new RegExp(`\\\\"([^"\\\\\\r\\n]*${SECRET_SUFFIX})\\\\"\\s*:\\s*\\\\"(?:(?!\\\\").)*\\\\"`, 'gi')
const TELEGRAM_PATH = /\b(bot)\d{6,}:[A-Za-z0-9_-]{20,}/g
const TELEGRAM_BARE = /(?<![A-Za-z0-9_-])\d{6,}:[A-Za-z0-9_-]{30,}/g
const PREFIXED_KEY = /\b(xox[a-z]-|xapp-|gh[pousr]_|github_pat_)[A-Za-z0-9_-]{10,}|\b(AIza)[A-Za-z0-9_-]{30,}/g
const DISCORD = /(?<![A-Za-z0-9_.-])[MNO][A-Za-z0-9_-]{22,27}\.[A-Za-z0-9_-]{6,7}\.[A-Za-z0-9_-]{27,40}(?![A-Za-z0-9_.-])/g
// Authorization: <scheme> <value>, the value bare or inside quotes (Node's object form).
const AUTHORIZATION = /\b(authorization["']?[ \t]*:[ \t]*)(["'`]?)(?:([A-Za-z]+)[ \t]+)?[^\s"'`,;]+/gi
const KEY_HEADER = /\b((?:x-api-key|x-auth-token)["']?[ \t]*:[ \t]*["'`]?)[^\s"'`,;]+/gi
// Cookie: value, the value quoted, a list of quoted values, or bare up to the end of its line.
const COOKIE_HEADER = /\b((?:set-)?cookie["']?[ \t]*:[ \t]*)(?:(["'`])(?:(?!\2)[^\\\r\n]|\\.)*\2|(\[)[^\]\r\n]*\]|[^\s"'`\\[][^\r\n"\\]*)/gi
// --flag value, the value bare or quoted.
const SECRET_ARGUMENT =
  /(?<![\w-])(--(?:[A-Za-z0-9]+[-_])*(?:token|secret|passw(?:or)?d|api[-_]?key|private[-_]?key)[ \t]+)(?!(?:or|and)\b)(?:(["'])(?:(?!\2)[^\r\n])*\2|[^\s"'`<-][^\s"'`]*)/gi
// name: value, the name bare or quoted; the value quoted (its escapes kept whole) or bare.
const NAMED_VALUE =
  /(?<![\w$.-])(["']?)([\w$-]*(?:token|secret|passw(?:or)?d|api[-_]?key|private[-_]?key|encoding[-_]?aes[-_]?key)[\w$-]*)\1([ \t]*:[ \t]+)(?:(["'`])((?:(?!\4)[^\\\r\n]|\\.)*)\4|([^\s,;'"`{}[\]()<>]+))/gi
const NO_SECRET = /^(?:-?\d+(?:\.\d+)?|true|false|null|undefined|•••)$/
const QUERY_CREDENTIAL = /([?&](?:auth|code|sig|signature|pass|passwd|pwd|jwt)=)[^&#\s"'<>]+/gi
// name=value, name="value", name='value', and name=\"value\" inside a JSON text.
const PARAMETER = new RegExp(
  `(?<![A-Za-z0-9_.-])([A-Za-z0-9_.-]*${SECRET_SUFFIX})=(\\\\"(?:(?!\\\\").)*\\\\"|"[^"\\r\\n]*"|'[^'\\r\\n]*'|[^&\\s"'\\\\]+)`,
  'gi',
)

export function redact(text: string): string {
  return text
    .replace(PEM_PRIVATE_KEY, `$1${MASK}$2`)
    .replace(WEBHOOK, `$1${MASK}`)
    .replace(OPENAI_KEY, `sk-${MASK}`)
    .replace(TELEGRAM_PATH, `$1${MASK}`)
    .replace(TELEGRAM_BARE, MASK)
    .replace(PREFIXED_KEY, (_, prefix?: string, google?: string) => `${prefix ?? google}${MASK}`)
    .replace(BEARER, `Bearer ${MASK}`)
    .replace(JWT, MASK)
    .replace(DISCORD, MASK)
    .replace(URL_USER_INFO, `$1${MASK}@`)
    .replace(AUTHORIZATION, (_, head: string, quote: string, scheme?: string) => `${head}${quote}${scheme ? `${scheme} ` : ''}${MASK}`)
    .replace(KEY_HEADER, `$1${MASK}`)
    .replace(COOKIE_HEADER, (_, head: string, quote?: string, list?: string) =>
      quote ? `${head}${quote}${MASK}${quote}` : list ? `${head}[${MASK}]` : `${head}${MASK}`,
    )
    .replace(SECRET_ARGUMENT, `$1${MASK}`)
    .replace(JSON_MEMBER, (whole, name: string) => (isReadable(name) ? whole : `"${name}":"${MASK}"`))
    .replace(ESCAPED_JSON_MEMBER, (whole, name: string) => (isReadable(name) ? whole : `\\"${name}\\":\\"${MASK}\\"`))
    .replace(NAMED_VALUE, maskNamedValue)
    .replace(PARAMETER, (whole, name: string) => (isReadable(name) ? whole : `${name}=${MASK}`))
    .replace(QUERY_CREDENTIAL, `$1${MASK}`)
}

function maskNamedValue(whole: string, nameQuote: string, name: string, colon: string, quote?: string, _quoted?: string, bare?: string) {
  if (isReadable(name) || (bare !== undefined && NO_SECRET.test(bare))) return whole
  const key = `${nameQuote}${name}${nameQuote}${colon}`
  return quote ? `${key}${quote}${MASK}${quote}` : `${key}${MASK}`
}
