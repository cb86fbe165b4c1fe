// The gateway methods the page sends through the shell's `gateway_request`: one function each,
// and `request(method, params)` for any method of the map, all typed from gatewayMethodMap.ts.
// Every gateway call of the page goes through here.
import type {
  CronListParams,
  CronListReply,
  GatewayCronJobInput,
  GatewayMethod,
  GatewayParams,
  GatewayReply,
  SkillsUpdateParams,
} from './gatewayMethodMap'
import type { Invoke } from './typed'

// The params may be left out when the method takes none or only optional ones.
export type GatewayRequestArgs<M extends GatewayMethod> = {} extends GatewayParams<M>
  ? [params?: GatewayParams<M>]
  : [params: GatewayParams<M>]

export type GatewayRequest = <M extends GatewayMethod>(method: M, ...params: GatewayRequestArgs<M>) => Promise<GatewayReply<M>>

// cron.list is read page after page; a gateway whose pages do not move forward, or do not end
// within this many pages (200 jobs a page at most), is given up on.
export const CRON_LIST_MAX_PAGES = 500
export const CRON_LIST_NO_JOBS = 'cron.list answered a page without jobs'
export const CRON_LIST_STUCK = 'cron.list named no later offset for its next page'
export const CRON_LIST_ENDLESS = `cron.list still had more pages after ${CRON_LIST_MAX_PAGES}`

// Every job that cron.list answers for `params`, following `nextOffset` while `hasMore`, as one
// reply of all of them.
async function wholeCronList(request: GatewayRequest, params: Omit<CronListParams, 'offset'>): Promise<CronListReply> {
  const jobs: CronListReply['jobs'] = []
  let previews: Record<string, unknown> | undefined
  let offset = 0
  let page = await request('cron.list', params)
  for (let pages = 1; ; pages++) {
    if (!Array.isArray(page.jobs)) throw new Error(CRON_LIST_NO_JOBS)
    jobs.push(...page.jobs)
    if (page.deliveryPreviews) previews = { ...previews, ...page.deliveryPreviews }
    if (page.hasMore !== true) break
    const next = page.nextOffset
    if (typeof next !== 'number' || next <= offset) throw new Error(CRON_LIST_STUCK)
    if (pages >= CRON_LIST_MAX_PAGES) throw new Error(CRON_LIST_ENDLESS)
    offset = next
    page = await request('cron.list', { ...params, offset })
  }
  return {
    jobs,
    total: page.total,
    offset: 0,
    limit: jobs.length,
    hasMore: false,
    nextOffset: null,
    ...(previews ? { deliveryPreviews: previews } : {}),
  }
}

export function gatewayMethods(invoke: Invoke) {
  // The one place where a reply takes its method's type.
  function request<M extends GatewayMethod>(method: M, ...params: GatewayRequestArgs<M>): Promise<GatewayReply<M>> {
    return invoke('gateway_request', { method, params: params[0] ?? {} }) as Promise<GatewayReply<M>>
  }
  return {
    request,
    status: () => request('status'),
    configGet: () => request('config.get'),
    // Writes go only through the guarded configuration write.
    configApply: (raw: string, baseHash: string) => request('config.apply', { raw, baseHash }),
    configPatch: (raw: string, baseHash: string, replacePaths?: readonly string[]) =>
      request('config.patch', replacePaths?.length ? { raw, baseHash, replacePaths: [...replacePaths] } : { raw, baseHash }),
    modelsList: () => request('models.list'),
    sessionsDescribe: (key: string) => request('sessions.describe', { key }),
    agentsList: () => request('agents.list'),
    agentsCreate: (p: GatewayParams<'agents.create'>) => request('agents.create', p),
    agentsUpdate: (agentId: string, name: string) => request('agents.update', { agentId, name }),
    agentsDelete: (agentId: string, deleteFiles: boolean) => request('agents.delete', { agentId, deleteFiles }),
    agentFilesList: (agentId: string) => request('agents.files.list', { agentId }),
    agentFileGet: (agentId: string, name: string) => request('agents.files.get', { agentId, name }),
    agentFileSet: (agentId: string, name: string, content: string) =>
      request('agents.files.set', { agentId, name, content }),
    agentIdentityGet: (agentId: string) => request('agent.identity.get', { agentId }),
    sessionFilesList: (sessionKey: string, agentId?: string) => request('sessions.files.list', { sessionKey, agentId }),
    sessionFileGet: (sessionKey: string, path: string, agentId?: string) =>
      request('sessions.files.get', { sessionKey, path, agentId }),
    skillsStatus: () => request('skills.status'),
    skillsInstall: (name: string, installId: string, timeoutMs?: number) =>
      request('skills.install', { name, installId, timeoutMs }),
    skillsUpdate: (params: SkillsUpdateParams) => request('skills.update', params),
    channelsStatus: () => request('channels.status'),
    channelsLogout: (channel: string, accountId: string) => request('channels.logout', { channel, accountId }),
    // All pages: the filters of `params` hold for each.
    cronList: (params: Omit<CronListParams, 'offset'> = {}) => wholeCronList(request, params),
    cronAdd: (job: GatewayCronJobInput) => request('cron.add', job),
    cronUpdate: (params: GatewayParams<'cron.update'>) => request('cron.update', params),
    cronRemove: (id: string) => request('cron.remove', { id }),
    cronRun: (id: string) => request('cron.run', { id }),
    chatHistory: (sessionKey: string, limit = 12) => request('chat.history', { sessionKey, limit }),
    logsTail: (limit: number) => request('logs.tail', { limit }),
  }
}

export type GatewayMethods = ReturnType<typeof gatewayMethods>
