// The review of the agents on "minimal" tool permissions against a scripted gateway and fake
// timers: what is ticked, and what the page shows after a repair.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FakeAnswers } from '@/bridge/gateway.fixtures'
import { configReply, inTurn, methods, minimalAgents, refused, scripted } from '@/config/config.fixtures'
import { createConfigLoader } from '@/config/loader'
import { createToolReview } from './toolReviewModel'

// The page's configuration and the review on it.
function reviewing(answers: FakeAnswers) {
  const { ports, calls } = scripted(answers)
  const loader = createConfigLoader(ports)
  return { loader, review: createToolReview(ports, loader), calls }
}

const patches = (calls: { method: string; params: unknown }[]) => calls.filter((c) => c.method === 'config.patch').map((c) => c.params)

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('the review', () => {
  it('starts with nothing selected and selects one, all or none', async () => {
    const { loader, review } = reviewing({ 'config.get': minimalAgents(['a', 'b']) })
    await loader.load()
    review.openReview()
    expect([review.state.open, review.state.selected]).toEqual([true, []])
    review.toggle('b', true)
    review.toggle('x', true) // no candidate
    expect([review.state.selected, review.allSelected.value]).toEqual([['b'], false])
    review.selectAll(true)
    expect(review.allSelected.value).toBe(true)
    review.selectAll(false)
    expect(review.state.selected).toEqual([])
  })

  it('sends nothing when the fresh check has a new hash, and shows the refreshed list with the "changed" text', async () => {
    const { loader, review, calls } = reviewing({ 'config.get': inTurn(minimalAgents(['a', 'b']), minimalAgents(['b', 'c'], 'h2')) })
    await loader.load()
    review.openReview()
    review.toggle('a', true)
    await review.repair()
    expect(methods(calls)).toEqual(['config.get', 'config.get'])
    expect(review.state).toMatchObject({ open: true, selected: [], message: 'config.agentToolConfigChanged' })
    expect(review.candidates.value.map((c) => c.id)).toEqual(['b', 'c'])
  })

  it('closes after a repair that the read-back confirms', async () => {
    const repaired = configReply({ agents: { list: [{ id: 'a', tools: { profile: 'full' } }] }, tools: { profile: 'minimal' } }, 'h2')
    const { loader, review, calls } = reviewing({ 'config.get': inTurn(minimalAgents(['a']), minimalAgents(['a']), repaired), 'config.patch': { ok: true } })
    await loader.load()
    review.openReview()
    review.toggle('a', true)
    const repair = review.repair()
    await vi.runAllTimersAsync()
    await repair
    expect(patches(calls)).toEqual([{ raw: '{"agents":{"list":[{"id":"a","tools":{"profile":"full"}}]}}', baseHash: 'h1' }])
    expect(review.state).toMatchObject({ open: false, selected: [], message: null, repairing: false })
    expect(loader.status.value).toBe('passed')
  })

  it('keeps the selection and says so when the write fails', async () => {
    const { loader, review } = reviewing({ 'config.get': minimalAgents(['a']), 'config.patch': inTurn(refused('INVALID_REQUEST', 'invalid config')) })
    await loader.load()
    review.openReview()
    review.toggle('a', true)
    await review.repair()
    expect(review.state).toMatchObject({ open: true, selected: ['a'], message: 'config.agentToolRepairFailed' })
  })
})
