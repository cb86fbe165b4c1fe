import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { checkAgentToolProfiles } from './toolProfile'
import { NOW, configReply, inTurn, methods, minimalAgents, refused, scripted } from './config.fixtures'
import { repairToolProfiles } from './toolRepair'

// Agents "a" (with an allow list of its own) and "b" inherit "minimal"; the user saw that check.
const stored = {
  agents: { list: [{ id: 'a', tools: { allow: ['read'] } }, { id: 'b' }] },
  tools: { profile: 'minimal' },
}
const seen = configReply(stored, 'h1')
const shown = checkAgentToolProfiles(seen, NOW)
const repaired = configReply({ ...stored, agents: { list: [{ id: 'a', tools: { allow: ['read'], profile: 'full' } }, { id: 'b' }] } }, 'h2')
const stale = refused('INVALID_REQUEST', 'config changed since last load; re-run config.get and retry')

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

async function run(answers: Parameters<typeof scripted>[0], selected = ['a']) {
  const { ports, calls } = scripted(answers)
  const outcome = repairToolProfiles(ports, shown, selected)
  await vi.runAllTimersAsync()
  return { outcome: await outcome, calls }
}

describe('the tool-permission repair', () => {
  it('adds only tools.profile to the selected agent on the checked hash, and reads back after 900 ms', async () => {
    const { ports, calls } = scripted({ 'config.get': inTurn(seen, repaired), 'config.patch': { ok: true } })
    const outcome = repairToolProfiles(ports, shown, ['a'])
    await vi.advanceTimersByTimeAsync(899)
    expect(methods(calls)).toEqual(['config.get', 'config.patch'])
    expect(calls[1]?.params).toEqual({ raw: '{"agents":{"list":[{"id":"a","tools":{"profile":"full"}}]}}', baseHash: 'h1' })
    await vi.advanceTimersByTimeAsync(1)
    expect(await outcome).toMatchObject({ kind: 'repaired', reply: repaired, report: { status: 'pending', checkedHash: 'h2' } })
  })

  it('runs on a gateway already bound to the network without authentication', async () => {
    const exposed = { ...stored, gateway: { bind: 'lan' } }
    const before = configReply(exposed, 'h1')
    const after = configReply({ ...exposed, agents: { list: [{ id: 'a', tools: { allow: ['read'], profile: 'full' } }, { id: 'b' }] } }, 'h2')
    const { ports, calls } = scripted({ 'config.get': inTurn(before, after), 'config.patch': { ok: true } })
    const outcome = repairToolProfiles(ports, checkAgentToolProfiles(before, NOW), ['a'])
    await vi.runAllTimersAsync()
    expect((await outcome).kind).toBe('repaired')
    expect(methods(calls)).toEqual(['config.get', 'config.patch', 'config.get'])
  })

  it('sends nothing when the fresh check has a new hash', async () => {
    const { outcome, calls } = await run({ 'config.get': minimalAgents(['a', 'b'], 'h9') })
    expect(outcome).toMatchObject({ kind: 'changed', report: { checkedHash: 'h9' } })
    expect(methods(calls)).toEqual(['config.get'])
  })

  it('sends nothing when the fresh check no longer asks', async () => {
    const { outcome, calls } = await run({ 'config.get': configReply({ ...stored, tools: { profile: 'full' } }, 'h1') })
    expect(outcome).toMatchObject({ kind: 'changed', report: { status: 'passed' } })
    expect(methods(calls)).toEqual(['config.get'])
  })

  it('reads back again after failed reads, 500 ms apart', async () => {
    const { ports, calls } = scripted({ 'config.get': inTurn(seen, 'worker closed', 'worker closed', repaired), 'config.patch': { ok: true } })
    const outcome = repairToolProfiles(ports, shown, ['a'])
    await vi.advanceTimersByTimeAsync(1899)
    expect(methods(calls)).toHaveLength(4)
    await vi.advanceTimersByTimeAsync(1)
    expect((await outcome).kind).toBe('repaired')
  })

  it.each([
    ['a read back without the profile', { 'config.get': inTurn(seen, seen), 'config.patch': { ok: true } }, 'unverified'],
    ['a refusal for another reason', { 'config.get': seen, 'config.patch': inTurn(refused('INVALID_REQUEST', 'invalid config')) }, 'failed'],
    ['a missing base', { 'config.get': inTurn(seen, seen), 'config.patch': inTurn(refused('INVALID_REQUEST', 'config base hash required; re-run config.get and retry')) }, 'changed'],
  ])('ends %s as %s', async (_, answers, kind) => {
    expect((await run(answers)).outcome.kind).toBe(kind)
  })

  it('shows the reloaded check after a stale base, or none when that read fails too', async () => {
    const reloaded = minimalAgents(['b'], 'h3')
    expect((await run({ 'config.get': inTurn(seen, reloaded), 'config.patch': inTurn(stale) })).outcome).toMatchObject({
      kind: 'changed',
      reply: reloaded,
      report: { checkedHash: 'h3', candidates: [{ id: 'b' }] },
    })
    expect((await run({ 'config.get': inTurn(seen, 'worker closed'), 'config.patch': inTurn(stale) })).outcome).toEqual({
      kind: 'changed',
      reply: null,
      report: null,
    })
  })

  it('fails with the last read failure when the gateway does not come back', async () => {
    const { outcome, calls } = await run({
      'config.get': inTurn(seen, 'worker closed', 'worker closed', 'worker closed', 'worker closed', 'worker closed', 'gone'),
      'config.patch': { ok: true },
    })
    expect(outcome).toEqual({ kind: 'failed', error: 'gone' })
    expect(methods(calls).filter((m) => m === 'config.get')).toHaveLength(7)
  })
})
