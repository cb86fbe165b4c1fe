import { describe, expect, it } from 'vitest'
import { agentIdsOf, removedAgentIds, shortenedListPaths } from './replacePaths'

const stored = {
  agents: {
    list: [
      { id: 'a', tools: { allow: ['read', 'exec'], deny: ['web'] } },
      { id: 'b', name: 'B' },
    ],
  },
  channels: { telegram: { allowFrom: ['1', '2'], accounts: { work: { allowFrom: ['3'] } } } },
  tools: { allow: [{ tool: 'x' }, { tool: 'y' }] },
}

// The stored configuration with `change` applied to a copy of it (the editor's whole text).
function edited(change: (c: typeof stored) => void): unknown {
  const copy = structuredClone(stored)
  change(copy)
  return copy
}

describe('shortenedListPaths', () => {
  it.each([
    ['nothing shortened (the whole text unchanged)', edited(() => undefined), []],
    ['agent b left out', edited((c) => c.agents.list.pop()), ['agents.list']],
    ['an allowFrom shortened', edited((c) => c.channels.telegram.allowFrom.shift()), ['channels.telegram.allowFrom']],
    [
      "an account's allowFrom emptied",
      edited((c) => (c.channels.telegram.accounts.work.allowFrom = [])),
      ['channels.telegram.accounts.work.allowFrom'],
    ],
    ["an agent's tools.allow shortened", edited((c) => c.agents.list[0]!.tools!.allow.pop()), ['agents.list[].tools.allow']],
    [
      'an agent left out and another shortened: only the list',
      { agents: { list: [{ id: 'a', tools: { allow: [] } }] } },
      ['agents.list'],
    ],
    ['entries reordered and added', edited((c) => c.channels.telegram.allowFrom.reverse().push('4')), []],
    ['a list of objects without id with an entry changed', edited((c) => (c.tools.allow[1]!.tool = 'z')), ['tools.allow']],
    ['an agent added', edited((c) => c.agents.list.push({ id: 'c', name: 'C' })), []],
    ['a list set to null', { channels: { telegram: { allowFrom: null } } }, ['channels.telegram.allowFrom']],
    ['a list set to a text', { channels: { telegram: { allowFrom: '1' } } }, ['channels.telegram.allowFrom']],
    [
      'an object holding lists removed',
      { channels: { telegram: null } },
      ['channels.telegram.allowFrom', 'channels.telegram.accounts.work.allowFrom'],
    ],
    ['a patch that leaves the lists out', { agents: { defaults: { model: 'm' } }, channels: {} }, []],
    ['a list the stored configuration does not have', { channels: { discord: { allowFrom: [] } } }, []],
  ])('%s', (_, patch, want) => {
    expect(shortenedListPaths(stored, patch)).toEqual(want)
  })
})

describe('removedAgentIds', () => {
  const known = agentIdsOf(stored)

  it('reads the ids of agents.list', () => {
    expect(known).toEqual(['a', 'b'])
    expect(agentIdsOf({ agents: { list: [{ id: 'x' }, { name: 'no id' }, 'y'] } })).toEqual(['x'])
    expect(agentIdsOf({ agents: { list: {} } })).toEqual([])
  })

  it.each([
    ['b left out', { agents: { list: [{ id: 'a' }] } }, ['b']],
    ['both kept, one renamed', { agents: { list: [{ id: 'b', name: 'Bee' }, { id: 'a' }] } }, []],
    ['the list emptied', { agents: { list: [] } }, ['a', 'b']],
    ['the list removed', { agents: { list: null } }, ['a', 'b']],
    ['agents removed', { agents: null }, ['a', 'b']],
    ['agents without list (merged, nothing removed)', { agents: { defaults: {} } }, []],
    ['no agents in the text (merged, nothing removed)', { gateway: { bind: 'loopback' } }, []],
  ])('%s', (_, patch, want) => {
    expect(removedAgentIds(known, patch)).toEqual(want)
  })
})
