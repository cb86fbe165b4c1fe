// A scripted gateway that keeps its agents, for the tests of the agents page and the
// marketplace: agents.list answers what create, update and delete left; the configuration holds
// a tool profile per agent that config.patch sets; each agent has its workspace files. Any method
// can be answered otherwise through `over`, or refused for a while with `refuse(method, failure)`
// (`refuse(method, null)` lets it through again). Of the shell's other commands it answers only
// `gateway_url`.
import { fakeGateway, type FakeAnswers } from '@/bridge/gateway.fixtures'
import type { AgentsCreateParams, GatewayAgent, GatewayMethod } from '@/bridge/gatewayMethodMap'
import { configReply } from '@/config/config.fixtures'

export interface GatewaySetup {
  agents?: GatewayAgent[]
  defaultId?: string
  mainKey?: string
  // Workspace files by agent id, then by name; a file not listed is missing.
  files?: Record<string, Record<string, string>>
  // The id the gateway gives a new agent named `name` (the name itself unless said otherwise).
  idOf?: (name: string) => string
  over?: FakeAnswers
  // The gateway's address, as `gateway_url` answers it.
  url?: string
}

export const GATEWAY_URL = 'ws://127.0.0.1:18789'


export function agentsGateway({
  agents = [{ id: 'main', name: 'Main' }],
  defaultId = 'main',
  mainKey = 'main',
  files = {},
  idOf = (name) => name,
  over = {},
  url = GATEWAY_URL,
}: GatewaySetup = {}) {
  const list: GatewayAgent[] = structuredClone(agents)
  const workspaces: Record<string, Record<string, string>> = structuredClone(files)
  const full = new Set<string>()
  let hash = 1
  const find = (id: string) => {
    const agent = list.find((a) => a.id === id)
    if (!agent) throw new Error(`agent "${id}" not found`)
    return agent
  }
  const answers: FakeAnswers = {
    'agents.list': () => ({ defaultId, mainKey, scope: 'per-sender', agents: structuredClone(list) }),
    'agents.create': (p: AgentsCreateParams) => {
      const agentId = idOf(p.name)
      list.push({ id: agentId, name: p.name, identity: { name: p.name, ...(p.emoji ? { emoji: p.emoji } : {}) } })
      return { ok: true, agentId, name: p.name, workspace: p.workspace }
    },
    'config.get': () =>
      configReply({ agents: { list: list.map((a) => (full.has(a.id) ? { id: a.id, tools: { profile: 'full' } } : { id: a.id })) } }, `h${hash}`),
    'config.patch': (p) => {
      const patch = JSON.parse(p.raw) as { agents: { list: { id: string }[] } }
      for (const entry of patch.agents.list) full.add(entry.id)
      hash++
      return { ok: true }
    },
    'agents.update': (p) => {
      const agent = find(p.agentId)
      agent.name = p.name
      agent.identity = { ...agent.identity, name: p.name }
      return { ok: true, agentId: p.agentId }
    },
    'agents.delete': (p) => {
      find(p.agentId)
      list.splice(
        list.findIndex((a) => a.id === p.agentId),
        1,
      )
      return { ok: true, agentId: p.agentId, removedBindings: 0 }
    },
    'agent.identity.get': (p) => ({ agentId: p.agentId, name: find(p.agentId ?? '').name ?? p.agentId }),
    'agents.files.get': (p) => {
      const content = workspaces[p.agentId]?.[p.name]
      const file = { name: p.name, path: `/w/${p.agentId}/${p.name}`, missing: content === undefined }
      return { agentId: p.agentId, workspace: `/w/${p.agentId}`, file: content === undefined ? file : { ...file, content } }
    },
    'agents.files.set': (p) => {
      workspaces[p.agentId] = { ...workspaces[p.agentId], [p.name]: p.content }
      return { ok: true, agentId: p.agentId, workspace: `/w/${p.agentId}`, file: { name: p.name, path: '', missing: false } }
    },
    ...over,
  }
  const refusals = new Map<GatewayMethod, unknown>()
  const answering: FakeAnswers = Object.fromEntries(
    Object.entries(answers).map(([method, answer]) => [
      method,
      (params: unknown) => {
        if (refusals.has(method as GatewayMethod)) return Promise.reject(refusals.get(method as GatewayMethod))
        return typeof answer === 'function' ? (answer as (p: unknown) => unknown)(params) : answer
      },
    ]),
  )
  const refuse = (method: GatewayMethod, failure: unknown) => {
    if (failure === null) refusals.delete(method)
    else refusals.set(method, failure)
  }
  const gateway = fakeGateway(answering, (cmd) => {
    if (cmd === 'gateway_url') return url
    throw new Error(`unexpected command ${cmd}`)
  })
  return { ...gateway, list, workspaces, refuse }
}

// The methods sent, without the reads.
export const writes = (calls: { method: string }[]) =>
  calls.map((c) => c.method).filter((m) => !['agents.list', 'config.get', 'agent.identity.get', 'agents.files.get'].includes(m))

// A promise the test settles.
export function held<T = unknown>() {
  let resolve: (v: T) => void = () => {}
  let reject: (e: unknown) => void = () => {}
  const promise = new Promise<T>((yes, no) => {
    resolve = yes
    reject = no
  })
  return { promise, resolve, reject }
}
