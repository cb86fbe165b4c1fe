// The rules of the agents page: the id a new agent gets from its display name, when two names
// are the same name, what a new name may not be, the persona files and their states, and the
// texts of a failed creation.
import type { GatewayAgent } from '@/bridge/gatewayMethodMap'
import { configFailureText } from '@/config/guardedWrite'
import { t, type TextKey } from '@/i18n'
import { agentDisplayName } from '@/logic/agents'

export const MAIN_AGENT = 'main'
export const ID_MAX = 64

// The persona files of an agent's workspace, in the page's order.
export const PERSONA_FILES = ['IDENTITY.md', 'SOUL.md', 'USER.md', 'MEMORY.md'] as const
export type PersonaFile = (typeof PERSONA_FILES)[number]

export const FILE_TEXTS: Readonly<Record<PersonaFile, { title: TextKey; description: TextKey }>> = {
  'IDENTITY.md': { title: 'persona.identityTitle', description: 'persona.identityDesc' },
  'SOUL.md': { title: 'persona.soulTitle', description: 'persona.soulDesc' },
  'USER.md': { title: 'persona.userTitle', description: 'persona.userDesc' },
  'MEMORY.md': { title: 'persona.memoryTitle', description: 'persona.memoryDesc' },
}

// The file whose saving changes how the agent shows in every list.
export const IDENTITY_FILE: PersonaFile = 'IDENTITY.md'

// The scope a persona file's writing needs, named in the page's hint.
export const ADMIN_SCOPE = 'operator.admin'

// Lower case, accents taken off, every run of other characters one "-", at most 64 characters,
// no "-" at either end.
function slug(text: string): string {
  const plain = text
    .trim()
    .toLowerCase()
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
  return cut(plain)
}

function cut(id: string): string {
  return id.slice(0, ID_MAX).replace(/-+$/, '')
}

// "agent-" and the first 8 hex digits of a random UUID.
function randomId(uuid: () => string): string {
  return `agent-${uuid().toLowerCase().replace(/[^0-9a-f]/g, '').slice(0, 8)}`
}

const unusable = (id: string) => id === '' || id === MAIN_AGENT

// The id of a new agent named `name`. A name with nothing to spell an id from (or one that spells
// "main") gets a random one; an id must start with a letter.
export function agentIdFromName(name: string, uuid: () => string): string {
  let id = slug(name)
  if (unusable(id)) return randomId(uuid)
  if (!/^[a-z]/.test(id)) id = cut(`agent-${id}`)
  return unusable(id) ? randomId(uuid) : id
}

// A name as names are compared: compatibility-normalised, blanks trimmed and collapsed, lower case.
export function nameKey(name: string): string {
  return name.normalize('NFKC').trim().replace(/\s+/g, ' ').toLowerCase()
}

export function sameName(a: string, b: string): boolean {
  return nameKey(a) === nameKey(b)
}

// The name is the main agent's or the gateway's main key.
export function isReservedName(name: string, mainKey: string): boolean {
  return sameName(name, MAIN_AGENT) || (mainKey !== '' && sameName(name, mainKey))
}

// An agent already goes by the name, or already has the id.
export function isDuplicate(name: string, id: string, agents: readonly GatewayAgent[]): boolean {
  const lowerId = id.toLowerCase()
  return agents.some((agent) => sameName(agentDisplayName(agent), name) || agent.id.toLowerCase() === lowerId)
}

export function reservedText(name: string): string {
  return t('agents.nameReserved', { name })
}

export function duplicateText(name: string): string {
  return t('agents.nameDuplicate', { name })
}

// A failed creation as the form shows it: the gateway's "is reserved" and "already exists" (or
// "duplicate") in the form's own words for the name typed, anything else as it came.
export function createFailureText(failure: unknown, name: string): string {
  const text = configFailureText(failure)
  if (text.includes('is reserved')) return reservedText(name)
  if (text.includes('already exists') || /duplicate/i.test(text)) return duplicateText(name)
  return text
}

// The theme shown under an agent's name: the one its identity answer names, else its own.
export function agentTheme(agent: GatewayAgent, identity: unknown): string {
  const said = identity && typeof identity === 'object' ? (identity as { theme?: unknown }).theme : undefined
  if (typeof said === 'string' && said.trim() !== '') return said.trim()
  const own = agent.identity?.theme
  return typeof own === 'string' ? own.trim() : ''
}
