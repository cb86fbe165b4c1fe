import { describe, expect, it, vi } from 'vitest'
import { createBridge, NO_SHELL, type BridgeEvent } from './bridge'

// A shell stand-in that records what the page posts.
function shell() {
  const sent: Array<{ kind: string; id: number; cmd: string; args: Record<string, unknown> }> = []
  const bridge = createBridge(() => (message) => sent.push(JSON.parse(message)))
  return { bridge, sent }
}

describe('invoke', () => {
  it('posts one message per call and resolves each by its own id, in any order', async () => {
    const { bridge, sent } = shell()
    const a = bridge.invoke('core_version')
    const b = bridge.invoke('set_gateway_url', { url: 'ws://x', unused: undefined })
    expect(sent).toEqual([
      { kind: 'invoke', id: 1, cmd: 'core_version', args: {} },
      { kind: 'invoke', id: 2, cmd: 'set_gateway_url', args: { url: 'ws://x' } },
    ])
    bridge.host.reply(2, true, 'null')
    bridge.host.reply(1, true, '"0.6.48"')
    await expect(a).resolves.toBe('0.6.48')
    await expect(b).resolves.toBeNull()
  })

  it('rejects with the failure text, and a late second reply for the id is ignored', async () => {
    const { bridge } = shell()
    const call = bridge.invoke('logout')
    bridge.host.reply(1, false, '"keychain error: locked"')
    bridge.host.reply(1, true, '"too late"')
    await expect(call).rejects.toBe('keychain error: locked')
  })

  it('rejects a reply that is not JSON instead of hanging', async () => {
    const { bridge } = shell()
    const call = bridge.invoke('core_version')
    bridge.host.reply(1, true, '0.6.48"')
    await expect(call).rejects.toMatch(/^malformed reply/)
  })

  it('rejects at once outside the shell, and when posting throws', async () => {
    await expect(createBridge(() => undefined).invoke('core_version')).rejects.toBe(NO_SHELL)
    const broken = createBridge(() => () => {
      throw new Error('handler gone')
    })
    await expect(broken.invoke('core_version')).rejects.toBe('handler gone')
  })

  it('open hands the address to the opener command', async () => {
    const { bridge, sent } = shell()
    const done = bridge.open('https://example.org/member/account/')
    expect(sent[0]).toEqual({ kind: 'invoke', id: 1, cmd: 'plugin:shell|open', args: { path: 'https://example.org/member/account/' } })
    bridge.host.reply(1, false, '"not allowed"')
    await expect(done).rejects.toBe('not allowed')
  })
})

describe('listen', () => {
  it('delivers the parsed payload to every listener of that name until it unlistens', async () => {
    const { bridge } = shell()
    const got: Array<BridgeEvent<unknown>> = []
    const other = vi.fn()
    const stop = await bridge.listen('activity-island:open', (e) => got.push(e))
    await bridge.listen('chat:event', other)
    bridge.host.emit('activity-island:open', '"running"')
    stop()
    stop()
    bridge.host.emit('activity-island:open', '"pending"')
    expect(got).toEqual([{ event: 'activity-island:open', payload: 'running' }])
    expect(other).not.toHaveBeenCalled()
  })

  it('keeps delivering to the others when one handler throws or unlistens during delivery', async () => {
    const { bridge } = shell()
    const seen: string[] = []
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    let stopSecond = () => {}
    await bridge.listen('chat:event', () => {
      stopSecond()
      throw new Error('boom')
    })
    stopSecond = await bridge.listen('chat:event', (e) => seen.push(`second ${JSON.stringify(e.payload)}`))
    await bridge.listen('chat:event', (e) => seen.push(`third ${JSON.stringify(e.payload)}`))
    bridge.host.emit('chat:event', '{"seq":1}')
    bridge.host.emit('chat:event', '{"seq":2}')
    expect(seen).toEqual(['second {"seq":1}', 'third {"seq":1}', 'third {"seq":2}'])
    expect(error).toHaveBeenCalled()
    error.mockRestore()
  })
})
