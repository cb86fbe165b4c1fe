import { describe, expect, it } from 'vitest'
import { mergePatch } from './mergePatch'

const agents = (...list: unknown[]) => ({ agents: { list } })

describe('mergePatch', () => {
  it.each([
    ['objects merge member by member', { a: { x: 1, y: 2 }, b: 1 }, { a: { y: 3, z: 4 } }, { a: { x: 1, y: 3, z: 4 }, b: 1 }],
    ['null deletes a member', { a: { x: 1, y: 2 } }, { a: { x: null } }, { a: { y: 2 } }],
    ['null for a missing member changes nothing', { a: 1 }, { b: null }, { a: 1 }],
    ['a scalar replaces an object', { a: { x: 1 } }, { a: 'text' }, { a: 'text' }],
    ['an object replaces a scalar, its nulls dropped', { a: 1 }, { a: { x: null, y: 2 } }, { a: { y: 2 } }],
    [
      'id-keyed lists merge entry by entry, a left-out entry stays',
      agents({ id: 'a', name: 'A', tools: { allow: ['x'] } }, { id: 'b' }),
      agents({ id: 'a', tools: { profile: 'full' } }),
      agents({ id: 'a', name: 'A', tools: { allow: ['x'], profile: 'full' } }, { id: 'b' }),
    ],
    [
      'a new id and an entry without id are appended',
      agents({ id: 'a' }),
      agents({ id: 'c' }, { name: 'no id' }),
      agents({ id: 'a' }, { id: 'c' }, { name: 'no id' }),
    ],
    [
      'null inside an id-keyed entry deletes that member',
      agents({ id: 'a', model: 'm', name: 'A' }),
      agents({ id: 'a', model: null }),
      agents({ id: 'a', name: 'A' }),
    ],
    ['a list with an entry without id is replaced', agents({ id: 'a' }, { name: 'x' }), agents({ id: 'b' }), agents({ id: 'b' })],
    ['an empty id does not key a list', agents({ id: '' }), agents({ id: 'b' }), agents({ id: 'b' })],
    ['a list of texts is replaced', { allowFrom: ['1', '2'] }, { allowFrom: ['2'] }, { allowFrom: ['2'] }],
    ['a list replaces a non-list', { a: { x: 1 } }, { a: [1] }, { a: [1] }],
    ['a blocked key is ignored', { a: 1 }, JSON.parse('{"__proto__": {"polluted": true}, "constructor": 1}'), { a: 1 }],
  ])('%s', (_, base, patch, want) => {
    expect(mergePatch(base, patch)).toEqual(want)
  })

  it('replaces the lists named by replacePaths, also inside an id-keyed entry', () => {
    const base = agents({ id: 'a', tools: { allow: ['x', 'y'] } }, { id: 'b' })
    expect(mergePatch(base, agents({ id: 'a' }), { replacePaths: ['agents.list'] })).toEqual(agents({ id: 'a' }))
    expect(
      mergePatch(base, agents({ id: 'a', tools: { allow: ['y'] } }), { replacePaths: ['agents.list[].tools.allow'] }),
    ).toEqual(agents({ id: 'a', tools: { allow: ['y'] } }, { id: 'b' }))
  })

  it('changes neither the base nor the patch', () => {
    const base = agents({ id: 'a', tools: { allow: ['x'] } })
    const patch = agents({ id: 'a', tools: { allow: ['z'] } }, { id: 'b' })
    const before = structuredClone([base, patch])
    const merged = mergePatch(base, patch) as { agents: { list: { tools?: { allow: string[] } }[] } }
    merged.agents.list[0]!.tools!.allow.push('changed')
    expect([base, patch]).toEqual(before)
  })

  it('gives a patch that is not an object as the result', () => {
    expect(mergePatch({ a: 1 }, [1, 2])).toEqual([1, 2])
  })
})
