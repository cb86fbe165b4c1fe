import { describe, expect, it } from 'vitest'
import { NO_BASE_HASH, NO_SOURCE_CONFIG, baseHashOf, gatewayMethods, sourceConfigOf } from './gateway'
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
    expect(seen).toEqual([
      ['gateway_request', { method: 'status', params: {} }],
      ['gateway_request', { method: 'chat.history', params: { sessionKey: 'agent:main:x', limit: 12 } }],
      ['gateway_request', { method: 'chat.history', params: { sessionKey: 'agent:main:x', limit: 50 } }],
      ['gateway_request', { method: 'cron.remove', params: { id: 'job' } }],
      ['gateway_request', { method: 'config.apply', params: { raw: '{}', baseHash: 'h1' } }],
    ])
  })
})

describe('source configuration', () => {
  it('takes sourceConfig, else parsed, never the defaults-injected view, as a copy', () => {
    const source = { gateway: { port: 1 } }
    const copy = sourceConfigOf({ sourceConfig: source, parsed: { x: 1 }, config: { y: 2 } })
    expect(copy).toEqual(source)
    ;(copy.gateway as { port: number }).port = 2
    expect(source.gateway.port).toBe(1)
    expect(sourceConfigOf({ parsed: { x: 1 }, config: { y: 2 } })).toEqual({ x: 1 })
    expect(() => sourceConfigOf({ config: { y: 2 } })).toThrow(NO_SOURCE_CONFIG)
  })

  it('needs a base hash to write', () => {
    expect(baseHashOf({ hash: 'abc' })).toBe('abc')
    expect(() => baseHashOf({})).toThrow(NO_BASE_HASH)
    expect(() => baseHashOf({ hash: '' })).toThrow(NO_BASE_HASH)
  })
})
