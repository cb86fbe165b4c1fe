import { describe, expect, it, vi } from 'vitest'
import { NO_BASE_HASH } from './reply'
import { configReply, inTurn, methods, refused, scripted } from './config.fixtures'
import {
  ConfigWriteRejectedError,
  GatewayExposureError,
  applyFresh,
  configFailureText,
  guardedApply,
  guardedPatch,
  patchFresh,
} from './guardedWrite'

const lanToken = configReply({ gateway: { bind: 'lan', auth: { mode: 'token', token: '__OPENCLAW_REDACTED__' } } }, 'h7')
const ok = { ok: true }

describe('the guarded write', () => {
  it('refuses a patch whose result exposes the gateway, and sends it when allowed', async () => {
    const { ports, calls } = scripted({ 'config.patch': ok })
    const raw = '{"gateway":{"auth":null}}'
    await expect(guardedPatch(ports, raw, lanToken)).rejects.toBeInstanceOf(GatewayExposureError)
    expect(calls).toEqual([])
    await guardedPatch(ports, raw, lanToken, { allowGatewayExposure: true })
    expect(calls).toEqual([{ method: 'config.patch', params: { raw, baseHash: 'h7' } }])
  })

  it('sends a patch that keeps the stored authentication, with its replace paths', async () => {
    const { ports, calls } = scripted({ 'config.patch': ok })
    await guardedPatch(ports, '{"gateway":{"bind":"lan"}}', lanToken, { replacePaths: ['agents.list'] })
    expect(calls[0]?.params).toEqual({ raw: '{"gateway":{"bind":"lan"}}', baseHash: 'h7', replacePaths: ['agents.list'] })
  })

  it('judges a whole configuration on its own text', async () => {
    const { ports, calls } = scripted({ 'config.apply': ok })
    await expect(guardedApply(ports, '{"gateway":{"bind":"lan"}}', lanToken)).rejects.toMatchObject({
      name: 'GatewayExposureError',
      bind: 'lan',
      authMode: 'none',
    })
    await guardedApply(ports, '{"gateway":{"bind":"loopback"}}', configReply({ gateway: { bind: 'lan' } }, 'h2'))
    expect(calls).toEqual([{ method: 'config.apply', params: { raw: '{"gateway":{"bind":"loopback"}}', baseHash: 'h2' } }])
  })

  it('writes nothing without a base hash', async () => {
    const { ports, calls } = scripted({ 'config.apply': ok, 'config.patch': ok })
    const noHash = configReply({}, '')
    await expect(guardedApply(ports, '{}', noHash, { allowGatewayExposure: true })).rejects.toThrow(NO_BASE_HASH)
    await expect(guardedPatch(ports, '{}', noHash, { allowGatewayExposure: true })).rejects.toThrow(NO_BASE_HASH)
    expect(calls).toEqual([])
  })

  it('turns a size-drop refusal into the percentage text with its sizes', async () => {
    const message = 'Error: Config write rejected: /home/ann/.openclaw/openclaw.json (size-drop:1000→250). Rejected payl...'
    const { ports } = scripted({ 'config.apply': inTurn(refused('UNAVAILABLE', message)) })
    const failure = await guardedApply(ports, '{}', lanToken).catch((e: unknown) => e)
    expect(failure).toBeInstanceOf(ConfigWriteRejectedError)
    expect(failure).toMatchObject({ previousBytes: 1000, nextBytes: 250 })
    expect((failure as Error).message).toMatch(/^This change would shrink your local config by about 75% — /)
  })

  it('passes any other failure on as it came', async () => {
    const stale = refused('INVALID_REQUEST', 'config changed since last load; re-run config.get and retry')
    const { ports } = scripted({ 'config.patch': inTurn(stale) })
    await expect(guardedPatch(ports, '{}', lanToken)).rejects.toBe(stale)
  })
})

describe('writes from a fresh read', () => {
  const stored = { agents: { list: [{ id: 'a' }] }, models: { providers: { x: { apiKey: '__OPENCLAW_REDACTED__' } } } }
  const reply = configReply(stored, 'h3', { config: { ...stored, agents: { defaults: { filled: 'by the gateway' } } } })

  it('apply the source view as edited, on the hash just read', async () => {
    const { ports, calls } = scripted({ 'config.get': reply, 'config.apply': ok })
    await applyFresh(ports, (source) => void ((source.agents as { list: unknown[] }).list = []), { allowGatewayExposure: true })
    expect(methods(calls)).toEqual(['config.get', 'config.apply'])
    expect(calls[1]?.params).toEqual({
      raw: JSON.stringify({ agents: { list: [] }, models: stored.models }),
      baseHash: 'h3',
    })
  })

  it('patch on the hash just read, judged on its source view', async () => {
    const { ports, calls } = scripted({ 'config.get': configReply({ gateway: { bind: 'lan' } }, 'h4'), 'config.patch': ok })
    await expect(patchFresh(ports, { gateway: { port: 18790 } })).rejects.toBeInstanceOf(GatewayExposureError)
    await patchFresh(ports, { gateway: { auth: { mode: 'token' } } })
    expect(calls.at(-1)).toEqual({ method: 'config.patch', params: { raw: '{"gateway":{"auth":{"mode":"token"}}}', baseHash: 'h4' } })
  })
})

it('shows a refusal in the gateway’s own words', () => {
  expect(configFailureText(refused('UNAVAILABLE', 'rate limit exceeded for config.patch; retry after 41s'))).toBe(
    'rate limit exceeded for config.patch; retry after 41s',
  )
  expect(configFailureText(new Error('boom'))).toBe('boom')
})

describe('a write whose answer is lost with the connection', () => {
  const closed = 'backend unreachable: server closed ws'
  const source = { channels: { telegram: { enabled: true } }, meta: { lastTouchedAt: 'before' } }
  const written = { channels: { telegram: { enabled: true, accounts: { work: { botToken: 't' } } } }, meta: { lastTouchedAt: 'before' } }
  const stamped = (config: Record<string, unknown>, hash: string) => configReply({ ...config, meta: { lastTouchedAt: 'after' } }, hash)

  it.each([
    ['made: the configuration moved to what was written (the stamp aside)', [new Error('restarting'), stamped(written, 'h2')], true],
    [
      'made: the new secret reads back redacted',
      [stamped({ channels: { telegram: { enabled: true, accounts: { work: { botToken: '__OPENCLAW_REDACTED__' } } } } }, 'h2')],
      true,
    ],
    ['not made: the configuration is still the base', [configReply(source, 'h1')], false],
    ['not made: it moved to something else', [stamped({ other: 1 }, 'h2')], false],
  ])('is %s', async (_, reads, made) => {
    vi.useFakeTimers()
    try {
      const { ports, calls } = scripted({ 'config.apply': () => Promise.reject(closed), 'config.get': inTurn(...reads) })
      const write = guardedApply(ports, JSON.stringify(written), configReply(source, 'h1'), { allowGatewayExposure: true })
      const settled = write.then(
        (reply) => ({ reply }),
        (error) => ({ error }),
      )
      await vi.runAllTimersAsync()
      const outcome = await settled
      expect(methods(calls).filter((m) => m === 'config.apply')).toHaveLength(1)
      if (made) expect(outcome).toEqual({ reply: { ok: true } })
      else expect(outcome).toEqual({ error: closed })
    } finally {
      vi.useRealTimers()
    }
  })

  it('is judged for a patch on the base merged with it', async () => {
    vi.useFakeTimers()
    try {
      const patch = { channels: { telegram: { dmPolicy: 'pairing' } } }
      const after = { channels: { telegram: { enabled: true, dmPolicy: 'pairing' } } }
      const { ports } = scripted({ 'config.patch': () => Promise.reject(closed), 'config.get': stamped(after, 'h2') })
      const write = guardedPatch(ports, JSON.stringify(patch), configReply(source, 'h1'))
      await vi.runAllTimersAsync()
      await expect(write).resolves.toEqual({ ok: true })
    } finally {
      vi.useRealTimers()
    }
  })

  it('a refusal in the gateway’s words is not checked again', async () => {
    const { ports, calls } = scripted({ 'config.apply': () => Promise.reject(refused('INVALID_REQUEST', 'invalid config')), 'config.get': configReply(source, 'h2') })
    await expect(guardedApply(ports, JSON.stringify(written), configReply(source, 'h1'))).rejects.toBeDefined()
    expect(methods(calls)).toEqual(['config.apply'])
  })
})
