// The marketplace's model on a scripted gateway and catalogue under fake timers: what a load
// reads, what a recruit sends (with the gateway's own id), a recruit cut short and its Finish
// (kept per gateway, dropped once its agent is gone, offered only while the agent has the name it
// was created with), and the agents version raised once per change.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { AgentsListReply, GatewayAgent } from '@/bridge/gatewayMethodMap'
import { refused } from '@/config/config.fixtures'
import type { PersonaRecord } from '@/marketplace/loadCatalogue'
import { GATEWAY_URL, agentsGateway, held, writes, type GatewaySetup } from '@/testing/agentsGateway'
import { useStorageBackend } from '@/logic/storage'
import { MemoryStorage } from '@/testing/memoryStorage'
import { agentsStore } from '@/stores/agents'
import { STARTED_RECRUITS_KEY, createMarketPage, marketPorts, type MarketPorts } from './marketModel'
import type { StartedRecruits } from './marketRules'

const persona = (id: string, name: string, division = 'Engineering', emoji = '🛠️'): PersonaRecord => ({
  id,
  name,
  emoji,
  division,
  description: `${name} does the work.`,
  vibe: '',
  color: 'teal',
  content: `# ${name}\n\nI am ${name}.`,
  specialty: '',
  whenToUse: '',
})

const sre = persona('engineering-sre', 'SRE', 'Engineering', '🛡️')
const historian = persona('academic-historian', 'Historian', 'Academic', '📜')

async function settle<T>(work: Promise<T>): Promise<T> {
  await vi.runAllTimersAsync()
  return work
}

// The recruits started and not finished, as the page keeps them across restarts, by gateway.
let kept: Record<string, StartedRecruits> = {}
const ours = (gateway = GATEWAY_URL) => kept[gateway] ?? {}

async function page(
  setup: GatewaySetup = {},
  catalogue: () => Promise<PersonaRecord[]> = async () => [sre, historian],
  over: (ports: MarketPorts) => Partial<MarketPorts> = () => ({}),
) {
  const gateway = agentsGateway(setup)
  const load = vi.fn(catalogue)
  const ports: MarketPorts = {
    ...marketPorts(gateway.invoke),
    catalogue: load,
    startedRecruits: (gw) => JSON.parse(JSON.stringify(kept[gw] ?? {})),
    keepStartedRecruits: (gw, started) => (kept = { ...kept, [gw]: JSON.parse(JSON.stringify(started)) }),
  }
  const model = createMarketPage({ ...ports, ...over(ports) })
  await settle(model.load())
  gateway.calls.length = 0
  return { model, gateway, calls: gateway.calls, load }
}

let version = 0
const raised = () => agentsStore.version - version

beforeEach(() => {
  vi.useFakeTimers()
  version = agentsStore.version
  kept = {}
})
afterEach(() => vi.useRealTimers())

describe('loading', () => {
  it('keeps the records without their persona, and reads the installed names from the agents', async () => {
    const agents: GatewayAgent[] = [
      { id: 'main', name: 'Main' },
      { id: 'sre', name: 'sre', identity: { name: 'SRE' } },
    ]
    const { model } = await page({ agents })
    expect(model.state.records.map((r) => r.id)).toEqual(['engineering-sre', 'academic-historian'])
    expect(model.state.records.some((r) => 'content' in r)).toBe(false)
    expect(model.state.installedNames).toEqual(['Main', 'SRE'])
    expect(model.offers.value.get('engineering-sre')).toBe('installed')
  })

  it('reads the catalogue once; Refresh reads only the installed names again', async () => {
    const { model, calls, load } = await page()
    await settle(model.load())
    expect(load).toHaveBeenCalledTimes(1)
    expect(calls.map((c) => c.method)).toEqual(['agents.list'])
  })

  it('counts no agent installed when the list cannot be read', async () => {
    const { model } = await page({ agents: [{ id: 'x', name: 'SRE' }], over: { 'agents.list': () => Promise.reject(new Error('worker closed')) } })
    expect(model.state.installedNames).toEqual([])
    expect(model.state.loadError).toBeNull()
    expect(model.offers.value.get('engineering-sre')).toBe('recruit')
  })

  it('says why the catalogue could not be loaded, and loads it on the next try', async () => {
    let fail = true
    const { model } = await page({}, async () => {
      if (fail) throw new Error('Failed to fetch dynamically imported module')
      return [sre]
    })
    expect(model.state.loadError).toBe('Failed to fetch dynamically imported module')
    fail = false
    await settle(model.load())
    expect(model.state).toMatchObject({ loadError: null })
    expect(model.state.records.map((r) => r.id)).toEqual(['engineering-sre'])
  })
})

describe('recruiting', () => {
  it('creates the agent under the persona id with one config write, then names it and writes its soul under the id the gateway gave', async () => {
    const { model, calls, gateway } = await page({ idOf: (name) => `gw-${name}` })
    await settle(model.recruit('engineering-sre'))
    expect(writes(calls)).toEqual(['agents.create', 'config.patch', 'agents.update', 'agents.files.set'])
    expect(calls[0]).toEqual({ method: 'agents.create', params: { name: 'engineering-sre', workspace: '~/engineering-sre', emoji: '🛡️' } })
    expect(calls.find((c) => c.method === 'agents.update')?.params).toEqual({ agentId: 'gw-engineering-sre', name: 'SRE' })
    expect(calls.find((c) => c.method === 'agents.files.set')?.params).toEqual({ agentId: 'gw-engineering-sre', name: 'SOUL.md', content: sre.content })
    expect(gateway.workspaces['gw-engineering-sre']?.['SOUL.md']).toBe(sre.content)
    expect(calls.at(-1)?.method).toBe('agents.list')
    expect(model.offers.value.get('engineering-sre')).toBe('installed')
    expect(raised()).toBe(1)
  })

  it('a recruit whose agents.update fails leaves "Finish", which sends only the name and the soul', async () => {
    const { model, calls, gateway } = await page()
    gateway.refuse('agents.update', refused('UNAVAILABLE', 'gateway restarting'))
    await settle(model.recruit('academic-historian'))
    expect(model.state.error).toBe('gateway restarting')
    expect(writes(calls)).toEqual(['agents.create', 'config.patch', 'agents.update'])
    expect(model.offers.value.get('academic-historian')).toBe('finish')
    expect(raised()).toBe(1)

    gateway.refuse('agents.update', null)
    calls.length = 0
    await settle(model.finish('academic-historian'))
    expect(writes(calls)).toEqual(['agents.update', 'agents.files.set'])
    expect(calls[0]?.params).toEqual({ agentId: 'academic-historian', name: 'Historian' })
    expect(calls[1]?.params).toEqual({ agentId: 'academic-historian', name: 'SOUL.md', content: historian.content })
    expect(model.state.error).toBeNull()
    expect(model.offers.value.get('academic-historian')).toBe('installed')
    expect(raised()).toBe(2)
    expect(ours()).toEqual({})
  })

  it('a recruit cut short is still ours after a restart, under the id the gateway gave its agent', async () => {
    // A recruit the gateway refused outright leaves nothing to finish.
    const first = await page({ over: { 'agents.create': () => Promise.reject(refused('UNAVAILABLE', 'no')) } })
    await settle(first.model.recruit('academic-historian'))
    expect(ours()).toEqual({})
    kept = { [GATEWAY_URL]: { 'academic-historian': { agentId: 'historian-gw', name: 'academic-historian' } } }
    const { model, calls } = await page({ agents: [{ id: 'main' }, { id: 'historian-gw', name: 'academic-historian', identity: { name: 'academic-historian' } }] })
    expect(model.offers.value.get('academic-historian')).toBe('finish')
    await settle(model.finish('academic-historian'))
    expect(calls.find((c) => c.method === 'agents.update')?.params).toEqual({ agentId: 'historian-gw', name: 'Historian' })
    expect(ours()).toEqual({})
  })

  // An agent the user made under a persona's id is not a recruit cut short: recruiting the
  // persona into it asks first, naming the agent, and writes nothing until the user says yes.
  it("recruits into the user's own agent only once the user confirmed", async () => {
    const agents: GatewayAgent[] = [{ id: 'main' }, { id: 'academic-historian', name: 'academic-historian', identity: { name: 'My notes' } }]
    const { model, calls, gateway } = await page({ agents })
    expect(model.offers.value.get('academic-historian')).toBe('replace')
    await settle(model.recruit('academic-historian'))
    expect(model.state.replacing).toEqual({
      personaId: 'academic-historian',
      personaName: 'Historian',
      agentId: 'academic-historian',
      agentName: 'My notes',
    })
    expect(writes(calls)).toEqual([])
    model.cancelReplace()
    expect(model.state.replacing).toBeNull()
    expect(writes(calls)).toEqual([])

    await settle(model.recruit('academic-historian'))
    await settle(model.confirmReplace())
    expect(writes(calls)).toEqual(['agents.update', 'agents.files.set'])
    expect(calls.find((c) => c.method === 'agents.update')?.params).toEqual({ agentId: 'academic-historian', name: 'Historian' })
    expect(gateway.workspaces['academic-historian']?.['SOUL.md']).toBe(historian.content)
    expect(raised()).toBe(1)
  })

  it('shows a refused configuration write in the gateway’s words, and changes nothing more', async () => {
    const { model, calls } = await page({
      over: { 'config.patch': () => Promise.reject(refused('UNAVAILABLE', 'rate limit exceeded for config.patch; retry after 41s')) },
    })
    await settle(model.recruit('engineering-sre'))
    expect(model.state.error).toContain('rate limit exceeded for config.patch; retry after 41s')
    expect(writes(calls)).toEqual(['agents.create', 'config.patch'])
    expect(model.offers.value.get('engineering-sre')).toBe('finish')
    expect(raised()).toBe(1)
  })

  it('changes nothing and raises nothing when the gateway refuses the agent', async () => {
    const { model, calls } = await page({ over: { 'agents.create': () => Promise.reject(refused('INVALID_REQUEST', 'agent "engineering-sre" already exists')) } })
    await settle(model.recruit('engineering-sre'))
    expect(model.state.error).toBe('agent "engineering-sre" already exists')
    expect(writes(calls)).toEqual(['agents.create'])
    expect(raised()).toBe(0)
  })

  it('runs one recruit at a time', async () => {
    const create = held<unknown>()
    const { model, calls, gateway } = await page({ over: { 'agents.create': () => create.promise } })
    const first = model.recruit('engineering-sre')
    expect(model.state.running).toBe('engineering-sre')
    await model.recruit('academic-historian')
    await model.finish('academic-historian')
    expect(writes(calls)).toEqual(['agents.create'])
    gateway.list.push({ id: 'engineering-sre' })
    create.resolve({ ok: true, agentId: 'engineering-sre', name: 'engineering-sre', workspace: '~/engineering-sre' })
    await settle(first)
    expect(model.state).toMatchObject({ running: null, error: null })
  })
})

describe('the recruits started and not finished', () => {
  const HOME = 'ws://10.0.0.5:18789'
  // The agent a recruit of the historian makes, as the gateway lists it before it is renamed.
  const halfMade = (over: Partial<GatewayAgent> = {}): GatewayAgent => ({
    id: 'academic-historian',
    name: 'academic-historian',
    identity: { name: 'academic-historian' },
    ...over,
  })
  const started = { 'academic-historian': { agentId: 'academic-historian', name: 'academic-historian' } }

  it('drops one whose agent is gone, so that an agent the user then makes under that id gets the question', async () => {
    kept = { [GATEWAY_URL]: started }
    const { model, calls, gateway } = await page({ agents: [{ id: 'main' }] })
    expect(ours()).toEqual({})

    // The user makes an agent of that name: its id, and even its name, are what the recruit made.
    gateway.list.push(halfMade())
    await settle(model.load())
    expect(model.offers.value.get('academic-historian')).toBe('replace')
    await settle(model.finish('academic-historian'))
    await settle(model.recruit('academic-historian'))
    expect(model.state.replacing).toMatchObject({ agentId: 'academic-historian', agentName: 'academic-historian' })
    expect(writes(calls)).toEqual([])
  })

  it('offers Finish only while the agent has the name it was created with', async () => {
    kept = { [GATEWAY_URL]: started }
    const { model, calls } = await page({ agents: [{ id: 'main' }, halfMade({ identity: { name: 'My notes' } })] })
    expect(model.offers.value.get('academic-historian')).toBe('replace')
    await settle(model.finish('academic-historian'))
    expect(writes(calls)).toEqual([])
    expect(ours()).toEqual(started)  // its agent is still there
  })

  it('keeps them per gateway: one cut short on another gateway offers nothing here, and stays there', async () => {
    kept = { [HOME]: started }
    const { model } = await page({ agents: [{ id: 'main' }, halfMade()] })
    expect(model.offers.value.get('academic-historian')).toBe('replace')
    expect(kept).toEqual({ [HOME]: started })

    const home = await page({ agents: [{ id: 'main' }, halfMade()], url: HOME })
    expect(home.model.offers.value.get('academic-historian')).toBe('finish')
  })

  it('keeps one started while a list read without its agent was on the way', async () => {
    let holding = false // the next list read waits for `list`
    const list = held<AgentsListReply>()
    const patch = held<unknown>()
    const { model, gateway } = await page({ over: { 'config.patch': () => patch.promise } }, undefined, (ports) => ({
      agentsList: () => (holding ? list.promise : ports.agentsList()),
    }))
    holding = true
    const refresh = model.load()
    holding = false
    const recruit = model.recruit('academic-historian')
    await vi.advanceTimersByTimeAsync(0)
    expect(ours()).toEqual(started)
    list.resolve({ defaultId: 'main', mainKey: 'main', scope: 'per-sender', agents: [{ id: 'main', name: 'Main' }] })
    await settle(refresh)
    expect(ours()).toEqual(started)

    patch.reject(refused('UNAVAILABLE', 'gateway restarting'))
    await settle(recruit)
    expect(gateway.list.map((a) => a.id)).toEqual(['main', 'academic-historian'])
    expect(model.offers.value.get('academic-historian')).toBe('finish')
  })

  it('are stored under the address of each gateway, beside those of the others', async () => {
    const storage = new MemoryStorage()
    useStorageBackend(storage)
    try {
      storage.setItem(`vel.${STARTED_RECRUITS_KEY}`, JSON.stringify({ [HOME]: started, 'academic-historian': 'left from before' }))
      const gateway = agentsGateway()
      const model = createMarketPage({ ...marketPorts(gateway.invoke), catalogue: async () => [sre, historian] })
      await settle(model.load())
      gateway.refuse('agents.update', refused('UNAVAILABLE', 'gateway restarting'))
      await settle(model.recruit('engineering-sre'))
      expect(JSON.parse(storage.getItem(`vel.${STARTED_RECRUITS_KEY}`)!)).toEqual({
        [HOME]: started,
        [GATEWAY_URL]: { 'engineering-sre': { agentId: 'engineering-sre', name: 'engineering-sre' } },
      })
    } finally {
      useStorageBackend(undefined)
    }
  })
})
