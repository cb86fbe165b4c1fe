// The text's own edits put onto a configuration that changed after the text was started.
import { describe, expect, it } from 'vitest'
import { rebaseEdits } from './rebase'

const start = {
  gateway: { port: 18789, auth: { mode: 'token', token: '__OPENCLAW_REDACTED__' } },
  agents: { list: [{ id: 'a', name: 'A' }, { id: 'b' }] },
  channels: { telegram: { allowFrom: ['1'] } },
  plugins: { load: { paths: ['/p1'] } },
}
type Config = typeof start

// `start` changed by `change` on a copy.
function changed(change: (c: Config) => void): Config {
  const copy = structuredClone(start)
  change(copy)
  return copy
}
type Agent = { id: string; name?: string; model?: string }
const agent = (c: Config, id: string) => c.agents.list.find((a) => a.id === id) as Agent

describe('rebaseEdits', () => {
  it.each<[string, Config, Config, Config | ((c: Config) => void), string[]]>([
    ['a text left as it was: the file as it is now', start, changed((c) => c.channels.telegram.allowFrom.push('2')), (c) => c.channels.telegram.allowFrom.push('2'), []],
    [
      'an edit beside the file’s: both, the file’s list kept whole',
      changed((c) => (c.gateway.port = 19001)),
      changed((c) => c.plugins.load.paths.push('/p2')),
      (c) => {
        c.gateway.port = 19001
        c.plugins.load.paths.push('/p2')
      },
      [],
    ],
    ['the same edit on both sides', changed((c) => (c.gateway.port = 1)), changed((c) => (c.gateway.port = 1)), (c) => (c.gateway.port = 1), []],
    [
      'a value both changed: the text’s, named',
      changed((c) => (c.gateway.port = 1)),
      changed((c) => (c.gateway.port = 2)),
      (c) => (c.gateway.port = 1),
      ['gateway.port'],
    ],
    [
      'a list both changed: the text’s, named',
      changed((c) => c.channels.telegram.allowFrom.push('9')),
      changed((c) => c.channels.telegram.allowFrom.push('2')),
      (c) => c.channels.telegram.allowFrom.push('9'),
      ['channels.telegram.allowFrom'],
    ],
    [
      'a member the text leaves out: the file’s, as a patch leaves it',
      changed((c) => delete (c.gateway as Partial<Config['gateway']>).auth),
      changed((c) => (c.gateway.auth.mode = 'password')),
      (c) => (c.gateway.auth.mode = 'password'),
      [],
    ],
    [
      'a member the text sets to null: removed, and named where the file changed it',
      changed((c) => ((c.gateway as Record<string, unknown>).auth = null)),
      changed((c) => (c.gateway.auth.mode = 'password')),
      (c) => ((c.gateway as Record<string, unknown>).auth = null),
      ['gateway.auth'],
    ],
    [
      'a member the file removed and the text left alone: gone',
      start,
      changed((c) => delete (c as Partial<Config>).plugins),
      (c) => delete (c as Partial<Config>).plugins,
      [],
    ],
    [
      'agents: the text renames one and adds one, the file gives another a model and adds one',
      changed((c) => {
        c.agents.list[0]!.name = 'Ann'
        c.agents.list.push({ id: 'd' } as Agent as Config['agents']['list'][0])
      }),
      changed((c) => {
        agent(c, 'b').model = 'm'
        c.agents.list.push({ id: 'c' } as Agent as Config['agents']['list'][0])
      }),
      {
        ...start,
        agents: { list: [{ id: 'a', name: 'Ann' }, { id: 'b', model: 'm' }, { id: 'c' }, { id: 'd' }] as Config['agents']['list'] },
      },
      [],
    ],
    [
      'agents: the text removes one the file left alone, and one the file changed (named)',
      changed((c) => (c.agents.list = [])),
      changed((c) => (agent(c, 'b').model = 'm')),
      (c) => (c.agents.list = []),
      ['agents.list[b]'],
    ],
    [
      'agents: the same member of one agent changed on both sides',
      changed((c) => (agent(c, 'a').name = 'Ann')),
      changed((c) => (agent(c, 'a').name = 'Anna')),
      (c) => (agent(c, 'a').name = 'Ann'),
      ['agents.list[a].name'],
    ],
    [
      'agents: one the file removed and the text left alone stays removed; one it removed and the text changed comes back, named',
      changed((c) => (agent(c, 'b').model = 'm')),
      changed((c) => (c.agents.list = [])),
      (c) => (c.agents.list = [{ id: 'b', model: 'm' } as Agent as Config['agents']['list'][0]]),
      ['agents.list[b]'],
    ],
  ])('%s', (_, mine, current, want, conflicts) => {
    const expected = typeof want === 'function' ? changed(want) : want
    const inputs = structuredClone([mine, current])
    expect(rebaseEdits(start, mine, current)).toEqual({ config: expected, conflicts })
    expect([mine, current]).toEqual(inputs)
  })

  it('ignores blocked member names', () => {
    const mine = JSON.parse('{"__proto__": {"polluted": true}, "a": 2}')
    expect(rebaseEdits({ a: 1 }, mine, { a: 1, b: 1 })).toEqual({ config: { a: 2, b: 1 }, conflicts: [] })
    expect(({} as Record<string, unknown>).polluted).toBeUndefined()
  })
})
