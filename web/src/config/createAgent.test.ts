import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AgentToolsNotSetError, NO_AGENT_ID, PROFILE_NOT_PERSISTED, createAgent } from './createAgent'
import { configReply, inTurn, methods, refused, scripted } from './config.fixtures'

const created = { ok: true, agentId: 'writer', name: 'Writer', workspace: '/home/ann/writer' }
// The stored configuration before the profile patch (a gateway open to the LAN: the patch is
// sent all the same), and after it.
const before = configReply({ gateway: { bind: 'lan' }, agents: { list: [{ id: 'writer' }] } }, 'h1')
const after = configReply({ agents: { list: [{ id: 'writer', tools: { profile: 'full' } }] } }, 'h2')
const PATCH = '{"agents":{"list":[{"id":"writer","tools":{"profile":"full"}}]}}'

// Settles `promise` into a record the test reads while it advances the clock.
function watch<T>(promise: Promise<T>) {
  const seen: { value?: T; error?: unknown; done: boolean } = { done: false }
  promise.then(
    (value) => Object.assign(seen, { value, done: true }),
    (error: unknown) => Object.assign(seen, { error, done: true }),
  )
  return seen
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('agent creation', () => {
  it('creates, sets the profile "full", and passes when the third read shows it', async () => {
    const { ports, calls } = scripted({
      'agents.create': created,
      'config.patch': { ok: true },
      'config.get': inTurn(before, before, 'worker closed', after),
    })
    const run = watch(createAgent(ports, { name: 'Writer', workspace: '/home/ann/writer', emoji: '', model: 'velmora/glm-5.1' }))
    await vi.advanceTimersByTimeAsync(999)
    expect(run.done).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(run).toEqual({ value: created, done: true })
    expect(methods(calls)).toEqual(['agents.create', 'config.get', 'config.patch', 'config.get', 'config.get', 'config.get'])
    expect(calls[0]?.params).toEqual({ name: 'Writer', workspace: '/home/ann/writer', model: 'velmora/glm-5.1' })
    expect(calls[2]?.params).toEqual({ raw: PATCH, baseHash: 'h1' })
  })

  it('fails after the sixth read without the profile', async () => {
    const { ports, calls } = scripted({ 'agents.create': created, 'config.patch': { ok: true }, 'config.get': before })
    const run = watch(createAgent(ports, { name: 'Writer', workspace: '/w' }))
    await vi.advanceTimersByTimeAsync(2499)
    expect(run.done).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect((run.error as Error).message).toBe(PROFILE_NOT_PERSISTED)
    expect(methods(calls).filter((m) => m === 'config.get')).toHaveLength(7) // the base and six tries
  })

  it('counts a profile on a repeated id as not persisted', async () => {
    const twice = configReply({ agents: { list: [{ id: 'writer', tools: { profile: 'full' } }, { id: 'writer' }] } })
    const { ports } = scripted({ 'agents.create': created, 'config.patch': { ok: true }, 'config.get': twice })
    const run = watch(createAgent(ports, { name: 'Writer', workspace: '/w' }))
    await vi.advanceTimersByTimeAsync(2500)
    expect((run.error as Error).message).toBe(PROFILE_NOT_PERSISTED)
  })

  it('writes nothing when the gateway names no new agent', async () => {
    const { ports, calls } = scripted({ 'agents.create': { ok: true, agentId: ' ' } })
    await expect(createAgent(ports, { name: 'W', workspace: '/w' })).rejects.toThrow(NO_AGENT_ID)
    expect(methods(calls)).toEqual(['agents.create'])
  })

  it.each([
    ['the profile patch is refused', { 'config.patch': inTurn(refused('UNAVAILABLE', 'rate limit exceeded for config.patch; retry after 41s')) }, 'rate limit exceeded for config.patch; retry after 41s'],
    ['the configuration names no hash', { 'config.get': configReply({}, '') }, 'config.get returned no base hash'],
  ])('says the agent exists without its full tools when %s', async (_, answers, reason) => {
    const { ports, calls } = scripted({ 'agents.create': created, 'config.get': before, ...answers })
    const error = await createAgent(ports, { name: 'Writer', workspace: '/w' }).catch((e: unknown) => e)
    expect(error).toBeInstanceOf(AgentToolsNotSetError)
    expect((error as AgentToolsNotSetError).created).toEqual(created)
    expect((error as Error).message).toBe(
      `The agent "Writer" was created, but the gateway did not accept its full tool access, so it has only the tools it inherits: ${reason}`,
    )
    expect(methods(calls)).not.toContain('agents.delete')
  })
})
