import { describe, expect, it } from 'vitest'
import { MutationBarrier } from './mutationBarrier'

describe('MutationBarrier', () => {
  it('a read is clean only when nothing started during it and nothing runs', async () => {
    const barrier = new MutationBarrier()
    const mark = barrier.mark()
    const end = barrier.begin()
    expect(barrier.cleanSince(mark)).toBe(false)
    let released = false
    void barrier.idle().then(() => (released = true))
    await Promise.resolve()
    expect(released).toBe(false)
    end()
    await Promise.resolve()
    expect(released).toBe(true)
    expect(barrier.cleanSince(barrier.mark())).toBe(true)
  })
})
