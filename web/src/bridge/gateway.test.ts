import { describe, expect, it } from 'vitest'
import {
  CRON_LIST_ENDLESS,
  CRON_LIST_MAX_PAGES,
  CRON_LIST_STUCK,
  gatewayMethods,
} from './gateway'
import { fakeGateway } from './gateway.fixtures'
import type { CronListReply, GatewayCronJob } from './gatewayMethodMap'
import type { Invoke } from './typed'

function recording() {
  const seen: unknown[] = []
  const invoke = ((cmd: string, args: unknown) => {
    seen.push([cmd, args])
    return Promise.resolve(null)
  }) as unknown as Invoke
  return { seen, gateway: gatewayMethods(invoke) }
}

describe('gateway methods', () => {
  it('send the method and the params the gateway expects', async () => {
    const { seen, gateway } = recording()
    await gateway.status()
    await gateway.chatHistory('agent:main:x')
    await gateway.chatHistory('agent:main:x', 50)
    await gateway.cronRemove('job')
    await gateway.configApply('{}', 'h1')
    await gateway.configPatch('{}', 'h2')
    await gateway.configPatch('{}', 'h3', ['agents.list'])
    expect(seen).toEqual([
      ['gateway_request', { method: 'status', params: {} }],
      ['gateway_request', { method: 'chat.history', params: { sessionKey: 'agent:main:x', limit: 12 } }],
      ['gateway_request', { method: 'chat.history', params: { sessionKey: 'agent:main:x', limit: 50 } }],
      ['gateway_request', { method: 'cron.remove', params: { id: 'job' } }],
      ['gateway_request', { method: 'config.apply', params: { raw: '{}', baseHash: 'h1' } }],
      ['gateway_request', { method: 'config.patch', params: { raw: '{}', baseHash: 'h2' } }],
      ['gateway_request', { method: 'config.patch', params: { raw: '{}', baseHash: 'h3', replacePaths: ['agents.list'] } }],
    ])
  })

  it('take only the methods of the map, with their params, and answer their replies', async () => {
    const { seen, gateway } = recording()
    await gateway.request('sessions.describe', { key: 'agent:main:x' })
    await gateway.request('agents.list')
    expect(seen).toEqual([
      ['gateway_request', { method: 'sessions.describe', params: { key: 'agent:main:x' } }],
      ['gateway_request', { method: 'agents.list', params: {} }],
    ])
    // Each line below is a type error that `vue-tsc` (npm run build) reports if it compiles.
    // @ts-expect-error a method the shell does not allow
    void gateway.request('sessions.delete', { key: 'x' })
    // @ts-expect-error a required param is missing
    void gateway.request('sessions.describe', {})
    // @ts-expect-error a param of the wrong type
    void gateway.request('agents.files.get', { agentId: 'main', name: 1 })
    // @ts-expect-error a configuration write always names its base
    void gateway.request('config.apply', { raw: '{}' })
    // @ts-expect-error the reply of agents.list holds agents, not text
    const text: Promise<string> = gateway.agentsList()
    void text
  })
})

describe('cron.list', () => {
  const job = (id: string) => ({ id, name: id }) as GatewayCronJob
  // A page of `ids` at `offset` of `total` jobs, with a later page at `next` (null: none).
  const page = (offset: number, ids: string[], total: number, next: number | null): CronListReply => ({
    jobs: ids.map(job),
    total,
    offset,
    limit: ids.length,
    hasMore: next !== null,
    nextOffset: next,
    deliveryPreviews: Object.fromEntries(ids.map((id) => [id, { channel: `to ${id}` }])),
  })
  const endless = (offset: number) => page(offset, [`j${offset}`], offset + 2, offset + 1)

  it.each([
    ['one page', [page(0, ['a', 'b'], 2, null)], [undefined], ['a', 'b']],
    [
      'three pages',
      [page(0, ['a', 'b'], 5, 2), page(2, ['c', 'd'], 5, 4), page(4, ['e'], 5, null)],
      [undefined, 2, 4],
      ['a', 'b', 'c', 'd', 'e'],
    ],
    ['a repeated offset', [page(0, ['a'], 3, 1), page(1, ['b'], 3, 1)], [undefined, 1], CRON_LIST_STUCK],
    ['an offset that goes back', [page(0, ['a'], 3, 2), page(2, ['c'], 3, 1)], [undefined, 2], CRON_LIST_STUCK],
    ['more pages without an offset', [{ ...page(0, ['a'], 3, null), hasMore: true }], [undefined], CRON_LIST_STUCK],
    [
      'a gateway that never ends',
      Array.from({ length: CRON_LIST_MAX_PAGES + 1 }, (_, i) => endless(i)),
      Array.from({ length: CRON_LIST_MAX_PAGES }, (_, i) => (i === 0 ? undefined : i)),
      CRON_LIST_ENDLESS,
    ],
  ])('reads %s', async (_what, pages, offsets, outcome) => {
    const gw = fakeGateway({ 'cron.list': (p) => pages.find((x) => x.offset === (p.offset ?? 0)) })
    const listed = gatewayMethods(gw.invoke).cronList({ includeDisabled: true })
    if (typeof outcome === 'string') await expect(listed).rejects.toThrow(outcome)
    else {
      const all = await listed
      expect(all).toEqual({
        jobs: outcome.map(job),
        total: outcome.length,
        offset: 0,
        limit: outcome.length,
        hasMore: false,
        nextOffset: null,
        deliveryPreviews: Object.fromEntries(outcome.map((id) => [id, { channel: `to ${id}` }])),
      })
    }
    // Every page with the caller's filters; the first at the start.
    expect(gw.calls.map((c) => c.params)).toEqual(
      offsets.map((offset) => (offset === undefined ? { includeDisabled: true } : { includeDisabled: true, offset })),
    )
  })
})
