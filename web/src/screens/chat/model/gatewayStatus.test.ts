// The gateway in the chat's header: the connection read at start and every 5 s, whether the
// runtime is installed, and the header's restart.
import { describe, expect, it, vi } from 'vitest'

// The shared stores reach the shell through the bridge: here, the scripted shell of the test.
vi.mock('@/bridge', () => import('./controller.fixtures').then((f) => f.scriptedBridge()))
import { gatewayStore, setGatewayConnected } from '@/stores/gateway'
import { chat, shell, startChat, useScriptedShell } from './controller.fixtures'

useScriptedShell()

describe('the gateway status', () => {
  it('is read at start and every 5 s until the chat ends; the runtime once', async () => {
    shell.answers.gateway_status = { kind: 'disconnected' }
    await startChat()
    expect([gatewayStore.connected, gatewayStore.runtimeInstalled]).toEqual([false, true])
    shell.answers.gateway_status = () => Promise.reject('no gateway')
    setGatewayConnected(true)
    await vi.advanceTimersByTimeAsync(5_000)
    expect(gatewayStore.connected).toBe(false)
    shell.answers.gateway_status = { kind: 'connected' }
    await vi.advanceTimersByTimeAsync(5_000)
    expect(gatewayStore.connected).toBe(true)
    chat.dispose()
    const reads = shell.count('gateway_status')
    await vi.advanceTimersByTimeAsync(20_000)
    expect(shell.count('gateway_status')).toBe(reads)
    expect(shell.count('gateway_runtime_status')).toBe(1)
  })

  it('a restart goes one at a time, shows while it goes, and reads the status after, also when it failed', async () => {
    await startChat()
    const restart = shell.hold('gateway_restart')
    const first = chat.restartGateway()
    void chat.restartGateway()
    expect(chat.state.restarting).toBe(true)
    expect(shell.count('gateway_restart')).toBe(1)
    const reads = shell.count('gateway_status')
    restart.reject('service manager refused')
    await first
    expect(chat.state.restarting).toBe(false)
    expect(shell.count('gateway_status')).toBe(reads + 1)
  })
})
