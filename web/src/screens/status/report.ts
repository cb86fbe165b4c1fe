// The lines of the support report that "Run checks" builds: which build runs, each check's
// finding, and the end of the gateway's log, with the secrets of the whole text taken out. The
// report is written for the maker's support, so it stays in English whatever the page's language.
import { isObject } from '@/logic/objects'
import { redact } from '@/logic/redact'
import { configOfReply, configuredPrimary } from './statusRules'

export const PRODUCT_NAME = 'Velmora Desktop'

// The log's last lines that go into the report.
export const LOG_EXCERPT_LINES = 80
export const LOG_EXCERPT_HEADING = `--- gateway.log (last ${LOG_EXCERPT_LINES} lines, redacted) ---`

export interface BuildInfo {
  appVersion: string
  core: string
  platform: string
  deviceId: string
}

// The first lines: the build, the device, then an empty line.
export function reportHeader(build: BuildInfo): string[] {
  return [`${PRODUCT_NAME} v${build.appVersion} · core ${build.core} · ${build.platform}`, `Device: ${build.deviceId}`, '']
}

export const signedInLine = (signedIn: boolean) => `Signed in: ${signedIn ? 'yes' : 'no'}`

export const gatewayLine = (state: string, url: string) => `Gateway: ${state} · ${url}`
export const gatewayFailureLine = (failure: string) => `Gateway: error · ${failure}`

const count = (list: unknown) => (Array.isArray(list) ? list.length : 0)

// The configuration's problems: its issues and its legacy issues.
export function configIssueCount(reply: unknown): number {
  return isObject(reply) ? count(reply.issues) + count(reply.legacyIssues) : 0
}

// "id (N models, key set)" for each configured provider. A key counts as set whatever its form
// (a text, or a reference to where the secret is kept).
function providerSummary(config: Record<string, unknown> | null): string {
  const models = config?.models
  const providers = isObject(models) && isObject(models.providers) ? models.providers : {}
  const entries = Object.entries(providers).map(([id, entry]) => {
    const provider = isObject(entry) ? entry : {}
    const key = provider.apiKey
    const hasKey = key !== undefined && key !== null && key !== ''
    return `${id} (${count(provider.models)} models, ${hasKey ? 'key set' : 'NO KEY'})`
  })
  return entries.length ? entries.join(' · ') : '(none)'
}

// The configuration's lines: its health, its providers and its default models.
export function configLines(reply: unknown): string[] {
  const issues = configIssueCount(reply)
  const config = configOfReply(reply)
  const model = configuredPrimary(config, 'model') || '(unset)'
  const image = configuredPrimary(config, 'imageModel') || '(unset)'
  return [
    `Config: ${issues === 0 ? 'healthy' : `${issues} issue(s)`}`,
    `Providers: ${providerSummary(config)}`,
    `Default model: ${model} · image: ${image}`,
  ]
}

export const configFailureLine = (failure: string) => `Config: unavailable · ${failure}`

// The account's plan ("?" when the profile names none).
export function planLevel(profile: unknown): string {
  const membership = isObject(profile) ? profile.membership : undefined
  const level = isObject(membership) ? membership.level : undefined
  return typeof level === 'string' && level !== '' ? level : '?'
}

export const accountLine = (level: string) => `Account: reachable · plan ${level}`
export const accountFailureLine = (failure: string) => `Account: ${failure}`

// What the gateway's log adds: an empty line, the heading and its last lines redacted; nothing
// when the log holds only white space.
export function logExcerpt(log: unknown): string[] {
  if (typeof log !== 'string' || !/\S/.test(log)) return []
  const lines = log.trimEnd().split(/\r?\n/)
  return ['', LOG_EXCERPT_HEADING, redact(lines.slice(-LOG_EXCERPT_LINES).join('\n'))]
}

// The report as it is shown and copied. Every line is redacted, not only the log's: the gateway's
// address can carry a password or a token, and a failure can quote a header or a key.
export function reportText(lines: readonly string[]): string {
  return redact(lines.join('\n'))
}
