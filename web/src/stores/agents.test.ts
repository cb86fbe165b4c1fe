import { beforeEach, describe, expect, it, vi } from 'vitest'

// The conversation store's changes call the shell; none here.
vi.mock('@/bridge', () => ({ invoke: vi.fn() }))
import { agentsChanged, agentsStore, defaultAgent, seedAgentsForTest, setAgents } from './agents'
import { agentForNewChat, agentOfId, seedConversationsForTest } from './conversations'

beforeEach(() => {
  seedAgentsForTest({ list: [], defaultId: 'main', version: 0 })
  seedConversationsForTest({ selectedAgentId: null })
})

describe('the agent that stands in where none is named', () => {
  it.each([
    ['the gateway default', { agents: [{ id: 'ops' }], defaultId: 'writer' }, 'writer'],
    ['a blank default is not taken', { agents: [{ id: 'ops' }], defaultId: '' }, 'main'],
    ['no answer keeps what was known', null, 'main'],
    ['agents without a default keep the default known', { agents: [{ id: 'ops' }] }, 'main'],
  ])('%s', (_, reply, agent) => {
    setAgents(reply)
    expect(defaultAgent()).toBe(agent)
  })

  it('without any default, the first agent, else main', () => {
    seedAgentsForTest({ defaultId: '' })
    expect(defaultAgent()).toBe('main')
    seedAgentsForTest({ list: [{ id: 'ops' }, { id: 'writer' }] })
    expect(defaultAgent()).toBe('ops')
  })

  it('a new chat goes to the chosen agent, else the default', () => {
    expect(agentForNewChat()).toBe('main')
    seedConversationsForTest({ selectedAgentId: 'writer' })
    expect(agentForNewChat()).toBe('writer')
  })

  it('a change counts up the version the lists watch', () => {
    agentsChanged()
    agentsChanged()
    expect(agentsStore.version).toBe(2)
  })
})

describe("a conversation's agent from its id", () => {
  it.each([
    ['agent:writer:abc', 'writer'],
    ['agent::abc', 'main'],
    ['abc', 'main'],
  ])('%s: %s', (id, agent) => {
    expect(agentOfId(id, 'main')).toBe(agent)
  })
})
