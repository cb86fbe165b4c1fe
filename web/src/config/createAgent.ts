// Creating an agent: the gateway's `agents.create`, then the new agent's tool profile set to
// "full" (an agent without a profile of its own inherits the global one, which may be
// "minimal"), then reading the configuration back until the profile is there.
import { baseHashOf } from './reply'
import type { AgentsCreateParams, AgentsCreateReply, ConfigGetReply } from '@/bridge/gatewayMethodMap'
import { t } from '@/i18n'
import { sourceViewOf } from './toolProfile'
import { isObject } from '@/logic/objects'
import { guardedPatch, configFailureText } from './guardedWrite'
import type { ConfigPorts } from './ports'

export const NO_AGENT_ID = 'agents.create returned no agentId'
export const PROFILE_NOT_PERSISTED = 'created Agent tool profile was not persisted'
export const VERIFY_TRIES = 6
export const VERIFY_GAP_MS = 500

// The agent was created, but its profile could not be set: it exists with the tools it inherits.
export class AgentToolsNotSetError extends Error {
  override readonly name = 'AgentToolsNotSetError'
  constructor(
    readonly created: AgentsCreateReply,
    readonly reason: unknown,
  ) {
    super(t('config.agentCreatedWithoutTools', { name: created.name || created.agentId, reason: configFailureText(reason) }))
  }
}

// Each of `ids` is in the source view of `reply` exactly once, with the profile "full".
export function hasFullProfiles(reply: ConfigGetReply, ids: readonly string[]): boolean {
  const agents = sourceViewOf(reply)?.agents
  const list = isObject(agents) && Array.isArray(agents.list) ? agents.list : []
  return ids.every((id) => {
    const entries = list.filter((entry) => isObject(entry) && entry.id === id)
    const entry = entries.length === 1 ? entries[0] : undefined
    return isObject(entry) && isObject(entry.tools) && entry.tools.profile === 'full'
  })
}

function createParams({ name, workspace, model, emoji, avatar }: AgentsCreateParams): AgentsCreateParams {
  const params: AgentsCreateParams = { name, workspace }
  if (model) params.model = model
  if (emoji) params.emoji = emoji
  if (avatar) params.avatar = avatar
  return params
}

export async function createAgent(ports: ConfigPorts, params: AgentsCreateParams): Promise<AgentsCreateReply> {
  const created = await ports.agentsCreate(createParams(params))
  const id = created?.agentId
  if (typeof id !== 'string' || id.trim() === '') throw new Error(NO_AGENT_ID)

  try {
    const base = await ports.configGet()
    baseHashOf(base)
    const patch = { agents: { list: [{ id, tools: { profile: 'full' } }] } }
    // Only the new agent's tool profile: nothing here changes the gateway's reach.
    await guardedPatch(ports, JSON.stringify(patch), base, { allowGatewayExposure: true })
  } catch (e) {
    throw new AgentToolsNotSetError(created, e)
  }

  for (let attempt = 1; attempt <= VERIFY_TRIES; attempt++) {
    try {
      if (hasFullProfiles(await ports.configGet(), [id])) return created
    } catch {
      // a failed read is a try like any other
    }
    if (attempt < VERIFY_TRIES) await ports.sleep(VERIFY_GAP_MS)
  }
  throw new Error(PROFILE_NOT_PERSISTED)
}
