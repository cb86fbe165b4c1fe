import { describe, expect, it } from 'vitest'
import { GatewayExposureError, checkExposure, type ConfigWriteKind } from './exposure'

const loopback = { gateway: { bind: 'loopback', auth: { mode: 'token', token: '__OPENCLAW_REDACTED__' } } }
const lanToken = { gateway: { bind: 'lan', auth: { mode: 'token', token: '__OPENCLAW_REDACTED__' } } }
const lanOpen = { gateway: { bind: 'lan' }, agents: { list: [{ id: 'a' }] } }

// The bind and auth mode the check refuses, or null when the write may go.
function verdict(kind: ConfigWriteKind, raw: string, stored: unknown = {}): string | null {
  try {
    checkExposure({ kind, raw, stored })
    return null
  } catch (e) {
    if (!(e instanceof GatewayExposureError)) throw e
    return `${e.bind}/${e.authMode}`
  }
}

describe('exposure of a patch that touches gateway, judged on the stored configuration it merges into', () => {
  it.each([
    ['stored loopback + bind lan', loopback, { gateway: { bind: 'lan', auth: { mode: 'none' } } }, 'lan/none'],
    ['stored lan + token, auth removed', lanToken, { gateway: { auth: null } }, 'lan/none'],
    ['stored lan + token, auth mode none', lanToken, { gateway: { auth: { mode: 'none' } } }, 'lan/none'],
    ['stored lan + token, bind lan', lanToken, { gateway: { bind: 'lan' } }, null],
    ['stored lan without auth, the port changed', lanOpen, { gateway: { port: 18790 } }, 'lan/none'],
    ['stored lan without auth, auth emptied', lanOpen, { gateway: { auth: {} } }, 'lan/none'],
    ['stored lan without auth, token added', lanOpen, { gateway: { auth: { mode: 'token' } } }, null],
    ['stored lan without auth, back to loopback', lanOpen, { gateway: { bind: 'loopback' } }, null],
    ['stored lan without auth, gateway removed', lanOpen, { gateway: null }, null],
    ['tailnet without auth', {}, { gateway: { bind: 'tailnet' } }, 'tailnet/none'],
    ['custom without auth', {}, { gateway: { bind: 'custom', customBindHost: '10.0.0.2' } }, 'custom/none'],
    ['lan with password auth', {}, { gateway: { bind: 'lan', auth: { mode: 'password' } } }, null],
    ['loopback without auth', {}, { gateway: { bind: 'loopback' } }, null],
  ])('%s', (_, stored, patch, want) => {
    expect(verdict('patch', JSON.stringify(patch), stored)).toBe(want)
  })

  // The gateway's reach is what it was: a write elsewhere (an agent's tools, a model) goes even
  // when the stored configuration is already exposed, which the user chose earlier.
  it.each([
    ['an agent patch', { agents: { list: [{ id: 'a', tools: { profile: 'full' } }] } }],
    ['an empty patch', {}],
    ['a patch of several other sections', { models: { providers: {} }, tools: { profile: 'full' } }],
  ])('leaves out %s on an exposed gateway', (_, patch) => {
    expect(verdict('patch', JSON.stringify(patch), lanOpen)).toBeNull()
  })

  it('sends a text that is not JSON unchecked', () => {
    expect(verdict('patch', '{"gateway": {"bind": "lan"', lanOpen)).toBeNull()
    expect(verdict('apply', 'gateway: {bind: "lan"}')).toBeNull()
  })
})

describe('exposure of a whole configuration, judged on its own text', () => {
  it.each([
    [{ gateway: { bind: 'lan' } }, 'lan/none'],
    [{ gateway: { bind: 'lan', auth: { mode: 'token' } } }, null],
    [{ gateway: { bind: 'lan', auth: 'token' } }, 'lan/none'], // auth that is not an object has no mode
    [{ agents: {} }, null], // no gateway: loopback
  ])('%j', (config, want) => {
    expect(verdict('apply', JSON.stringify(config), lanToken)).toBe(want)
  })
})

it('names the bind and the mode in its message', () => {
  const e = new GatewayExposureError('lan', 'none')
  expect([e.name, e.message]).toEqual([
    'GatewayExposureError',
    'gateway.bind=lan with auth.mode=none would expose an unauthenticated gateway',
  ])
})
