// The rules of the Skills page: a skill's badge, its missing tools, what the search finds, which
// installers the page offers, and what a switch or a save sends. The `skills.status` reply is
// read field by field: a list that is not a list of names counts as none.
import type { SkillConfigCheck, SkillInstallOption, SkillStatus, SkillsUpdateParams } from '@/bridge/gatewayMethodMap'
import { t, type TextKey } from '@/i18n'
import { isObject } from '@/logic/objects'

export type SkillBadge = 'disabled' | 'blocked' | 'ready' | 'needsSetup'

export const BADGES: Readonly<Record<SkillBadge, { text: TextKey; tone: 'neutral' | 'warn' | 'success' }>> = {
  disabled: { text: 'skills.disabled', tone: 'neutral' },
  blocked: { text: 'skills.blocked', tone: 'warn' },
  ready: { text: 'skills.ready', tone: 'success' },
  needsSetup: { text: 'skills.needsSetup', tone: 'warn' },
}

// The first that applies: switched off, kept out by the allow-list or the agent's filter,
// usable, else something is missing.
export function skillBadge(skill: SkillStatus): SkillBadge {
  if (skill.disabled === true) return 'disabled'
  if (skill.blockedByAllowlist === true || skill.blockedByAgentFilter === true) return 'blocked'
  if (skill.eligible === true) return 'ready'
  return 'needsSetup'
}

export function names(list: unknown): string[] {
  return Array.isArray(list) ? list.filter((n): n is string => typeof n === 'string' && n !== '') : []
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '')

// The tools the skill lacks: all of `bins`, then the candidates of `anyBins`.
export function missingTools(skill: SkillStatus): string[] {
  return [...names(skill.missing?.bins), ...names(skill.missing?.anyBins)]
}

// The skill can be switched and configured only under its key.
export function skillKeyOf(skill: SkillStatus): string | null {
  return typeof skill.skillKey === 'string' && skill.skillKey !== '' ? skill.skillKey : null
}

// A blank query finds every skill; else the query, trimmed, is looked for in the skill's name,
// description, source, "Bundled", its badge and its missing tools, ignoring case.
export function skillMatches(skill: SkillStatus, query: string): boolean {
  const q = query.trim().toLowerCase()
  if (q === '') return true
  const haystack = [
    text(skill.name),
    text(skill.description),
    text(skill.source),
    skill.bundled === true ? t('skills.bundled') : '',
    t(BADGES[skillBadge(skill)].text),
    ...missingTools(skill),
  ]
  return haystack.join(' ').toLowerCase().includes(q)
}

export function skillCounts(skills: readonly SkillStatus[]): { n: number; ready: number; disabled: number } {
  return {
    n: skills.length,
    ready: skills.filter((s) => s.eligible === true).length,
    disabled: skills.filter((s) => s.disabled === true).length,
  }
}

export interface InstallButton {
  id: string
  label: string
}

export interface InstallPlan {
  // Installers the page runs: every kind but Homebrew, those of npm's "node" kind first.
  buttons: InstallButton[]
  // Homebrew installers, which this program never runs: their labels.
  unavailable: string[]
  // The gateway offers no installer at all.
  manual: boolean
}

const installerLabel = (option: SkillInstallOption): string => text(option.label) || text(option.kind) || text(option.id)

export function installPlan(skill: SkillStatus): InstallPlan {
  const options = Array.isArray(skill.install) ? skill.install.filter((o): o is SkillInstallOption => isObject(o)) : []
  const runnable = options.filter((o) => o.kind !== 'brew' && text(o.id) !== '')
  const buttons = [...runnable.filter((o) => o.kind === 'node'), ...runnable.filter((o) => o.kind !== 'node')]
  return {
    buttons: buttons.map((o) => ({ id: o.id, label: installerLabel(o) })),
    unavailable: options.filter((o) => o.kind === 'brew').map(installerLabel),
    manual: options.length === 0,
  }
}

// The environment variables the dialog asks for: those the skill requires, else those it lacks.
// An installer's button: the gateway's label when it already says what it does ("Install
// @google/gemini-cli (npm)"), else "Install via {label}".
export function installerText(label: string): string {
  return /^install\b/i.test(label.trim()) ? label.trim() : t('skills.installOption', { label })
}

export function envNames(skill: SkillStatus): string[] {
  const required = names(skill.requirements?.env)
  return required.length > 0 ? required : names(skill.missing?.env)
}

// The switch turns a disabled skill on and any other off; it is labelled with what the skill
// becomes.
export function switchTarget(skill: SkillStatus): { enabled: boolean; label: TextKey } {
  const enabled = skill.disabled === true
  return { enabled, label: enabled ? 'skills.ready' : 'skills.disabled' }
}

// A save: the key and each value trimmed; a blank key keeps the stored one and a blank value is
// left out, so a save with nothing typed sends the skill's key alone.
export function savePayload(skillKey: string, apiKey: string, values: Readonly<Record<string, string>>): SkillsUpdateParams {
  const payload: { skillKey: string; apiKey?: string; env?: Record<string, string> } = { skillKey }
  const key = apiKey.trim()
  if (key !== '') payload.apiKey = key
  const env: Record<string, string> = {}
  for (const [name, value] of Object.entries(values)) {
    if (value.trim() !== '') env[name] = value.trim()
  }
  if (Object.keys(env).length > 0) payload.env = env
  return payload
}

export function configChecks(skill: SkillStatus): { label: string; satisfied: boolean }[] {
  if (!Array.isArray(skill.configChecks)) return []
  return skill.configChecks
    .filter((c): c is SkillConfigCheck => isObject(c))
    .map((c) => ({ label: text(c.label) || text(c.env) || text(c.path), satisfied: c.satisfied === true }))
}

// A homepage the opener is given: web addresses only.
export function webAddress(value: unknown): string | null {
  const url = text(value).trim()
  return /^https?:\/\/\S+$/i.test(url) ? url : null
}
