// The expert marketplace: the persona catalogue (a chunk of its own, fetched when the page first
// opens), the agents already on the gateway, and recruiting a persona: a new agent named after
// the persona's id, its display name, and the persona as its SOUL.md. The page draws `state` and
// `visible`; everything outside it comes through `MarketPorts`.
//
// One recruit (or finish) runs at a time. A recruit cut short keeps what it did; the tile then
// offers "Finish", which sends the display name and the persona again. Which recruits this program
// started and did not finish is kept in local storage, so that "Finish" is never offered for an
// agent the user made: per gateway (by its address), each with the agent it made and the name that
// agent was created with. "Finish" is offered only while that agent is listed under that name; an
// entry whose agent is no longer listed is dropped. A persona whose id an agent of the user's has
// is recruited into it only once the user confirmed, in a question that names the agent. Each
// change of the agent set raises the agents store's version once.
import { computed, reactive } from 'vue'
import { gatewayMethods } from '@/bridge/gateway'
import type { AgentsListReply } from '@/bridge/gatewayMethodMap'
import type { Invoke } from '@/bridge/typed'
import { createAgent } from '@/config/createAgent'
import { configFailureText } from '@/config/guardedWrite'
import { configPorts, type ConfigPorts } from '@/config/ports'
import { agentDisplayName } from '@/logic/agents'
import { loadCatalogue, type PersonaRecord } from '@/marketplace/loadCatalogue'
import { Newest } from '@/logic/newest'
import { readStored, writeText } from '@/logic/storage'
import { agentsChanged } from '@/stores/agents'
import {
  divisionChips,
  parseStartedRecruits,
  tileOffer,
  visibleRecords,
  type MarketRecord,
  type StartedRecruit,
  type StartedRecruits,
  type TileOffer,
} from './marketRules'

export const SOUL_FILE = 'SOUL.md'
export const STARTED_RECRUITS_KEY = 'marketRecruits'

export interface MarketPorts extends ConfigPorts {
  catalogue(): Promise<PersonaRecord[]>
  agentsList(): Promise<AgentsListReply>
  update(agentId: string, name: string): Promise<unknown>
  fileSet(agentId: string, name: string, content: string): Promise<unknown>
  // The address of the gateway the page talks to.
  gatewayUrl(): Promise<string>
  // The recruits started and not finished on a gateway, kept across restarts.
  startedRecruits(gateway: string): StartedRecruits
  keepStartedRecruits(gateway: string, started: StartedRecruits): void
}

const storedRecruits = () => readStored(STARTED_RECRUITS_KEY, parseStartedRecruits, {})

export function marketPorts(invoke: Invoke): MarketPorts {
  const gateway = gatewayMethods(invoke)
  return {
    ...configPorts(invoke),
    catalogue: loadCatalogue,
    agentsList: () => gateway.agentsList(),
    update: (agentId, name) => gateway.agentsUpdate(agentId, name),
    fileSet: (agentId, name, content) => gateway.agentFileSet(agentId, name, content),
    gatewayUrl: () => invoke('gateway_url'),
    startedRecruits: (gateway) => {
      const all = storedRecruits()
      return Object.hasOwn(all, gateway) ? all[gateway]! : {}
    },
    keepStartedRecruits: (gateway, started) => {
      const others = Object.entries(storedRecruits()).filter(([g]) => g !== gateway)
      const all = Object.fromEntries(Object.keys(started).length > 0 ? [...others, [gateway, started]] : others)
      writeText(STARTED_RECRUITS_KEY, JSON.stringify(all))
    },
  }
}

// A recruit into an agent the user made, waiting for the user's yes.
export interface ReplaceQuestion {
  personaId: string
  personaName: string
  agentId: string
  agentName: string
}

export interface MarketState {
  loading: boolean
  loadError: string | null
  records: MarketRecord[]
  // The display names of the gateway's agents, and their ids.
  installedNames: string[]
  agentIds: string[]
  // The gateway the page last read its agents from (its address; null when unknown), and the
  // recruits this program started there and did not finish.
  gateway: string | null
  started: StartedRecruits
  // Recruiting into an agent the user made: asked first.
  replacing: ReplaceQuestion | null
  // The division chosen; none for all.
  division: string | null
  query: string
  // The persona being recruited or finished.
  running: string | null
  // The last recruit or finish that failed.
  error: string | null
}

export function createMarketPage(ports: MarketPorts) {
  const state = reactive<MarketState>({
    loading: false,
    loadError: null,
    records: [],
    installedNames: [],
    agentIds: [],
    gateway: null,
    started: {},
    replacing: null,
    division: null,
    query: '',
    running: null,
    error: null,
  })
  // The personas themselves, by id: written when recruited, never drawn.
  const contents = new Map<string, string>()
  const installedReads = new Newest()
  let disposed = false

  const chips = computed(() => divisionChips(state.records))
  const visible = computed(() => visibleRecords(state.records, state.division, state.query))
  const offers = computed(() => {
    const names = new Set(state.installedNames)
    const byId = new Map(state.agentIds.map((id, i) => [id, state.installedNames[i] ?? id] as const))
    return new Map<string, TileOffer>(state.records.map((r) => [r.id, tileOffer(r, names, byId, state.started)]))
  })

  function keepStarted(started: StartedRecruits): void {
    state.started = started
    if (state.gateway !== null) ports.keepStartedRecruits(state.gateway, started)
  }

  function markStarted(personaId: string, recruit: StartedRecruit | null): void {
    const started = { ...state.started }
    if (recruit === null) delete started[personaId]
    else started[personaId] = recruit
    keepStarted(started)
  }

  // The agents on the gateway (a failed read counts as none), and the recruits started there. A
  // recruit whose agent the list no longer has is dropped: only one known before the list was
  // asked for, as one started meanwhile may be newer than the list.
  async function readInstalled(): Promise<void> {
    const current = installedReads.take()
    const before = { gateway: state.gateway, started: state.started }
    let names: string[] = []
    let ids: string[] = []
    let listed = false
    const [gateway, reply] = await Promise.all([
      ports.gatewayUrl().then(
        (url) => url || null,
        () => null,
      ),
      ports.agentsList().catch(() => null),
    ])
    if (reply !== null) {
      const agents = Array.isArray(reply?.agents) ? reply.agents.filter((a) => typeof a?.id === 'string') : []
      names = agents.map(agentDisplayName)
      ids = agents.map((a) => a.id)
      listed = Array.isArray(reply?.agents)
    }
    if (!current() || disposed) return
    state.installedNames = names
    state.agentIds = ids
    if (gateway !== state.gateway) {
      state.gateway = gateway
      state.started = gateway === null ? {} : ports.startedRecruits(gateway)
    }
    if (!listed) return
    // Judged: those known before the list was asked for; all of a gateway read just now.
    const judged = gateway === before.gateway ? before.started : state.started
    const present = new Set(ids)
    const kept = Object.entries(state.started).filter(([personaId, r]) => present.has(r.agentId) || judged[personaId] !== r)
    if (kept.length < Object.keys(state.started).length) keepStarted(Object.fromEntries(kept))
  }

  // The catalogue when the list is empty, then the agents on the gateway.
  async function load(): Promise<void> {
    if (state.loading || disposed) return
    state.loading = true
    state.loadError = null
    try {
      if (state.records.length === 0) {
        const records = await ports.catalogue()
        if (disposed) return
        contents.clear()
        state.records = records.map(({ content, ...record }) => {
          contents.set(record.id, typeof content === 'string' ? content : '')
          return record
        })
      }
      await readInstalled()
    } catch (e) {
      if (!disposed) state.loadError = configFailureText(e)
    } finally {
      state.loading = false
    }
  }

  function choose(division: string | null): void {
    state.division = division
  }

  // Runs `steps` for the persona; none while another runs. The agent set changed once the first
  // step that changes it went through (`changed()`), whatever happens after.
  async function run(id: string, steps: (record: MarketRecord, changed: () => void) => Promise<void>): Promise<void> {
    const record = state.records.find((r) => r.id === id)
    if (!record || state.running !== null || disposed) return
    state.running = id
    state.error = null
    let changed = false
    try {
      await steps(record, () => (changed = true))
    } catch (e) {
      if (!disposed) state.error = configFailureText(e)
    } finally {
      if (changed) {
        agentsChanged()
        if (!disposed) await readInstalled()
      }
      state.running = null
    }
  }

  async function nameAndSoul(agentId: string, record: MarketRecord, changed: () => void): Promise<void> {
    await ports.update(agentId, record.name)
    changed()
    await ports.fileSet(agentId, SOUL_FILE, contents.get(record.id) ?? '')
    if (state.started[record.id] !== undefined) markStarted(record.id, null)
  }

  function recruit(id: string): Promise<void> {
    if (offers.value.get(id) === 'replace') {
      const record = state.records.find((r) => r.id === id)
      if (record && state.running === null && !disposed)
        state.replacing = { personaId: id, personaName: record.name, agentId: id, agentName: state.installedNames[state.agentIds.indexOf(id)] ?? id }
      return Promise.resolve()
    }
    return run(id, async (record, changed) => {
      const creating: ConfigPorts = {
        ...ports,
        agentsCreate: async (params) => {
          const reply = await ports.agentsCreate(params)
          changed()
          if (typeof reply?.agentId === 'string') {
            const name = typeof reply.name === 'string' && reply.name.trim() !== '' ? reply.name.trim() : record.id
            markStarted(record.id, { agentId: reply.agentId, name })
          }
          return reply
        },
      }
      const created = await createAgent(creating, { name: record.id, workspace: `~/${record.id}`, emoji: record.emoji })
      // The gateway's id, which may differ from the one asked for.
      await nameAndSoul(created.agentId, record, changed)
    })
  }

  // A recruit cut short: the agent it made is there, still under the name it was created with.
  function finish(id: string): Promise<void> {
    const recruit = state.started[id]
    if (recruit === undefined || offers.value.get(id) !== 'finish') return Promise.resolve()
    return run(id, (record, changed) => nameAndSoul(recruit.agentId, record, changed))
  }

  // The user's yes to recruiting into their own agent: its name and SOUL.md become the persona's.
  function confirmReplace(): Promise<void> {
    const question = state.replacing
    state.replacing = null
    if (!question) return Promise.resolve()
    return run(question.personaId, (record, changed) => nameAndSoul(question.agentId, record, changed))
  }

  function cancelReplace(): void {
    state.replacing = null
  }

  function dispose(): void {
    disposed = true
    installedReads.invalidate()
  }

  return { state, chips, visible, offers, load, choose, recruit, finish, confirmReplace, cancelReplace, dispose }
}

export type MarketPage = ReturnType<typeof createMarketPage>
