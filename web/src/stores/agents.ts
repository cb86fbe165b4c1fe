// The gateway's agents, as every page shows them. `version` counts changes made on this page
// (an agent created, renamed or deleted): the views that list agents read them again when it
// moves.
import { reactive, readonly } from 'vue'
import type { GatewayAgent } from '@/logic/agents'

const state = reactive({
  list: [] as GatewayAgent[],
  defaultId: 'main',
  version: 0,
})

export const agentsStore = readonly(state)

// The agent that stands in where none is named: the gateway's default, else its first agent,
// else "main".
export function defaultAgent(): string {
  return agentsStore.defaultId || agentsStore.list[0]?.id || 'main'
}

// The agents changed: the lists read them again.
export function agentsChanged(): void {
  state.version++
}

// An agents.list answer: the agents and the default, each only when the gateway named it.
export function setAgents(reply: { agents?: unknown; defaultId?: unknown } | null | undefined): void {
  if (Array.isArray(reply?.agents)) state.list = reply.agents as GatewayAgent[]
  if (typeof reply?.defaultId === 'string' && reply.defaultId !== '') state.defaultId = reply.defaultId
}

// Tests start from the state they need.
export function seedAgentsForTest(patch: Partial<typeof state>): void {
  Object.assign(state, patch)
}
