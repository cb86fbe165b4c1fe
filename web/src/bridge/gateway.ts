// The gateway methods the page sends through `gateway_request`, one function each, with the
// params the gateway expects. Replies are the gateway's payloads; the pages that read them
// type the fields they use.
import type { Invoke } from './typed'

export interface ConfigGetReply {
  hash?: string
  path?: string
  exists?: boolean
  valid?: boolean
  issues?: unknown[]
  legacyIssues?: unknown[]
  // The file as written, and the same parsed; `config` has the gateway's defaults filled in
  // and is never written back.
  sourceConfig?: Record<string, unknown>
  parsed?: Record<string, unknown>
  config?: Record<string, unknown>
}

export const NO_SOURCE_CONFIG = 'config.get returned no source config — refusing to apply the defaults-injected view'
export const NO_BASE_HASH = 'config.get returned no base hash'

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v)
}

// The configuration as written (`sourceConfig`, else `parsed`), a copy the caller may change.
export function sourceConfigOf(reply: ConfigGetReply): Record<string, unknown> {
  const source = isObject(reply.sourceConfig) ? reply.sourceConfig : isObject(reply.parsed) ? reply.parsed : null
  if (!source) throw new Error(NO_SOURCE_CONFIG)
  return structuredClone(source)
}

// The hash a write must name as its base.
export function baseHashOf(reply: ConfigGetReply): string {
  if (typeof reply.hash !== 'string' || reply.hash === '') throw new Error(NO_BASE_HASH)
  return reply.hash
}

export function gatewayMethods(invoke: Invoke) {
  const call = <T = unknown>(method: string, params: unknown = {}): Promise<T> =>
    invoke('gateway_request', { method, params }) as Promise<T>
  return {
    request: call,
    status: () => call('status'),
    configGet: () => call<ConfigGetReply>('config.get'),
    // Writes go only through the guarded configuration write.
    configApply: (raw: string, baseHash: string) => call('config.apply', { raw, baseHash }),
    configPatch: (raw: string, baseHash: string) => call('config.patch', { raw, baseHash }),
    modelsList: () => call('models.list'),
    sessionsDescribe: (key: string) => call('sessions.describe', { key }),
    agentsList: () => call('agents.list'),
    agentsCreate: (p: { name: string; workspace: string; model?: string; emoji?: string; avatar?: string }) =>
      call<{ agentId?: string }>('agents.create', p),
    agentsUpdate: (agentId: string, name: string) => call('agents.update', { agentId, name }),
    agentsDelete: (agentId: string, deleteFiles: boolean) => call('agents.delete', { agentId, deleteFiles }),
    agentFilesList: (agentId: string) => call('agents.files.list', { agentId }),
    agentFileGet: (agentId: string, name: string) => call('agents.files.get', { agentId, name }),
    agentFileSet: (agentId: string, name: string, content: string) =>
      call('agents.files.set', { agentId, name, content }),
    agentIdentityGet: (agentId: string) => call('agent.identity.get', { agentId }),
    sessionFilesList: (sessionKey: string, agentId?: string) => call('sessions.files.list', { sessionKey, agentId }),
    sessionFileGet: (sessionKey: string, path: string, agentId?: string) =>
      call('sessions.files.get', { sessionKey, path, agentId }),
    skillsStatus: () => call('skills.status'),
    skillsInstall: (name: string, installId: string, timeoutMs?: number) =>
      call('skills.install', { name, installId, timeoutMs }),
    skillsUpdate: (params: Record<string, unknown>) => call('skills.update', params),
    channelsStatus: () => call('channels.status'),
    channelsLogout: (channel: string, accountId: string) => call('channels.logout', { channel, accountId }),
    cronList: (params: Record<string, unknown> = {}) => call('cron.list', params),
    cronUpdate: (params: Record<string, unknown>) => call('cron.update', params),
    cronRemove: (id: string) => call('cron.remove', { id }),
    cronRun: (id: string) => call('cron.run', { id }),
    chatHistory: (sessionKey: string, limit = 12) => call('chat.history', { sessionKey, limit }),
    logsTail: (limit: number) => call('logs.tail', { limit }),
  }
}

export type GatewayMethods = ReturnType<typeof gatewayMethods>
