import { describe, expect, it } from 'vitest'
import { NO_BASE_HASH, NO_SOURCE_CONFIG, baseHashOf, sourceConfigOf } from './reply'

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
