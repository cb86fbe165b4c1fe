// The Gateway page's model on a scripted shell: what it reads when shown and in which order,
// the URL change and its checks, the LAN results, the local gateway's operations under their
// busy flags, removal in two clicks, pairing, and what a failure keeps.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import type { GatewayCandidate } from '@/bridge/records'
import { LOCAL_URL, fakeShell, held, type ShellAnswers } from './gateway.fixtures'
import { createGatewayPage, gatewayPorts, type SharedGatewayState } from './gatewayModel'
import { noteText } from './gatewayRules'

const settle = () => new Promise<void>((done) => setTimeout(done, 0))

// What the page told the rest of the program.
let shared: { connected: boolean; runtimeInstalled: boolean }
const tell: SharedGatewayState = {
  setConnected: (connected) => (shared.connected = connected),
  setRuntimeInstalled: (installed) => (shared.runtimeInstalled = installed),
}

function page(answers: ShellAnswers = {}) {
  const shell = fakeShell(answers)
  const model = createGatewayPage(gatewayPorts(shell.invoke, tell))
  return { model, shell, state: model.state }
}

async function shown(answers: ShellAnswers = {}) {
  const p = page(answers)
  await p.model.load()
  return { ...p, mark: p.shell.calls.length }
}

const lan = (url: string, over: Partial<GatewayCandidate> = {}): GatewayCandidate => ({
  display_name: 'studio',
  url,
  kind: 'lan',
  tls_fingerprint_hint: null,
  ...over,
})

beforeEach(() => {
  shared = { connected: false, runtimeInstalled: false }
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

describe('showing the page', () => {
  it('reads the URL, pairing and status first, then the rest without one waiting for another', async () => {
    const runtime = held()
    const { model, shell, state } = page({ gateway_runtime_status: runtime.answer })
    const loading = model.load()
    await settle()
    const [boot, rest] = [shell.sent().slice(0, 5), shell.sent().slice(5)]
    expect([...boot].sort()).toEqual(['gateway_status', 'gateway_url', 'is_gateway_paired', 'pairing_device_id', 'platform_tag'])
    // all sent while the runtime read is still held
    expect([...rest].sort()).toEqual([
      'agent_memory',
      'gateway_autostart_enabled',
      'gateway_runtime_status',
      'gateway_runtime_upgrade_status',
      'probe_gateway_url',
    ])
    expect(state).toMatchObject({ savedUrl: LOCAL_URL, draftUrl: LOCAL_URL, paired: true, status: { kind: 'connected' }, runtime: null })
    expect(state.probe?.state).toBe('connected')
    expect([state.autostart, state.agentMemory, state.deviceId]).toEqual([false, false, 'device-1'])

    runtime.resolve({ installed: true, running: false })
    await loading
    expect(state.runtime).toEqual({ installed: true, running: false })
    expect(shared).toEqual({ connected: true, runtimeInstalled: true })
  })

  it('keeps what failed at its default, logs it, and leaves a switch it could not read unknown', async () => {
    const { state } = await shown({
      gateway_url: () => Promise.reject('settings file unreadable'),
      agent_memory: () => Promise.reject('no'),
      pairing_device_id: () => Promise.reject('keyring locked'),
      gateway_runtime_upgrade_status: () => Promise.reject('npm missing'),
    })
    expect(state).toMatchObject({ savedUrl: '', draftUrl: '', paired: true, platform: 'linux', upgrade: null })
    expect([state.autostart, state.agentMemory, state.deviceId]).toEqual([false, null, null])
    expect(console.warn).toHaveBeenCalledWith('[gateway] boot metadata failed', 'settings file unreadable')
    expect(console.warn).toHaveBeenCalledWith('[gateway] upgrade status failed', 'npm missing')
  })
})

describe('the probe', () => {
  it('is ignored while one runs, and runs again once it has answered', async () => {
    const first = held()
    const { model, shell, state } = page({ probe_gateway_url: first.answer })
    const one = model.probe()
    const two = model.probe()
    await two
    expect(shell.sent()).toEqual(['probe_gateway_url'])
    expect(state.probing).toBe(true)
    first.resolve({ state: 'unreachable', url: LOCAL_URL, error: 'connection refused' })
    await one
    expect(state).toMatchObject({ probing: false, probe: { state: 'unreachable' } })
    await model.probe()
    expect(shell.sent()).toEqual(['probe_gateway_url', 'probe_gateway_url'])
  })

  it.each([
    ['connected and paired marks the device paired', false, { paired: true }, true],
    ['connected but unpaired leaves a pairing as it was', true, { paired: false }, true],
    ['connected but unpaired leaves no pairing as it was', false, { paired: false }, false],
  ])('%s', async (_, pairedBefore, probe, pairedAfter) => {
    const { model, state } = page({ probe_gateway_url: { state: 'connected', url: LOCAL_URL, server_name: null, protocol: 3, ...probe } })
    state.paired = pairedBefore
    await model.probe()
    expect(state.paired).toBe(pairedAfter)
  })

  it('keeps the last probe when one fails', async () => {
    const { model, shell, state } = await shown()
    shell.answer('probe_gateway_url', () => Promise.reject('keychain read failed'))
    await model.probe()
    expect(state).toMatchObject({ probing: false, probe: { state: 'connected' } })
    expect(console.warn).toHaveBeenCalledWith('[gateway] probe failed', 'keychain read failed')
  })
})

describe('a URL change', () => {
  it('stores the trimmed URL, forgets the pairing, the connection and the probe, then probes the new gateway', async () => {
    const { model, shell, state, mark } = await shown()
    const probe = held()
    shell.answer('probe_gateway_url', probe.answer)
    state.draftUrl = '  wss://h:1  '
    expect(await model.apply()).toBe(true)
    expect(shell.calls.slice(mark)).toEqual([
      { cmd: 'set_gateway_url', args: { url: 'wss://h:1' } },
      { cmd: 'probe_gateway_url', args: {} },
    ])
    expect(state).toMatchObject({
      savedUrl: 'wss://h:1',
      draftUrl: 'wss://h:1',
      paired: false,
      status: { kind: 'disconnected' },
      probe: null,
      probing: true,
      urlError: null,
    })
    expect(shared.connected).toBe(false)
    probe.resolve({ state: 'reachable_needs_pairing', url: 'wss://h:1', error: 'NOT_PAIRED' })
    await settle()
    expect(state).toMatchObject({ probing: false, probe: { state: 'reachable_needs_pairing', url: 'wss://h:1' } })
  })

  it('drops the answer of a probe of the old gateway that arrives after the change', async () => {
    const old = held()
    const { model, shell, state } = page({ probe_gateway_url: old.answer })
    const oldProbe = model.probe()
    shell.answer('probe_gateway_url', { state: 'unreachable', url: 'ws://h:2', error: 'connection refused' })
    state.draftUrl = 'ws://h:2'
    await model.apply()
    await settle()
    old.resolve({ state: 'connected', url: LOCAL_URL, paired: true, server_name: null, protocol: 3 })
    await oldProbe
    expect(state).toMatchObject({ paired: false, probing: false, probe: { state: 'unreachable', url: 'ws://h:2' } })
  })

  it.each([
    ['a web address', 'https://x'],
    ['a scheme without a host', 'ws://'],
    ['blanks only after the scheme', 'wss://   '],
  ])('refuses %s with the WebSocket message, sends nothing and keeps the text', async (_, text) => {
    const { model, shell, state, mark } = await shown()
    state.draftUrl = text
    expect(await model.apply()).toBe(false)
    expect(shell.sent(mark)).toEqual([])
    expect(state).toMatchObject({ savedUrl: LOCAL_URL, draftUrl: text, paired: true, probe: { state: 'connected' } })
    expect(state.urlError).toEqual({ key: 'settings.enterWsUrl' })
  })

  it('shows a refusal of the shell under the field and keeps the typed URL and the pairing', async () => {
    const { model, state } = await shown({ set_gateway_url: () => Promise.reject('settings file not writable') })
    state.draftUrl = 'ws://10.0.0.5:18789'
    await model.apply()
    expect(state).toMatchObject({ savedUrl: LOCAL_URL, draftUrl: 'ws://10.0.0.5:18789', paired: true, applyingUrl: false })
    expect(state.urlError).toEqual({ text: 'settings file not writable' })
  })

  it('Reset puts the URL in force back and clears the message', async () => {
    const { model, state } = await shown()
    state.draftUrl = 'https://x'
    await model.apply()
    model.resetUrl()
    expect([state.draftUrl, state.urlError]).toEqual([LOCAL_URL, null])
  })
})

describe('the LAN', () => {
  it('scans for three seconds; a chosen result is applied like a typed URL and the list clears', async () => {
    const found = [lan('ws://192.168.1.20:18789'), lan('wss://192.168.1.21:443', { tls_fingerprint_hint: 'ab:cd' })]
    const { model, shell, state, mark } = await shown({ discover_lan_gateways: found })
    await model.scan()
    expect(shell.calls[mark]).toEqual({ cmd: 'discover_lan_gateways', args: { timeoutMs: 3000 } })
    expect(state.lanResults).toEqual(found)
    shell.answer('probe_gateway_url', { state: 'reachable_needs_pairing', url: 'wss://192.168.1.21:443', error: 'NOT_PAIRED' })
    await model.chooseLanResult(found[1]!)
    expect(shell.calls[mark + 1]).toEqual({ cmd: 'set_gateway_url', args: { url: 'wss://192.168.1.21:443' } })
    expect(state).toMatchObject({ savedUrl: 'wss://192.168.1.21:443', draftUrl: 'wss://192.168.1.21:443', paired: false, lanResults: null })
  })

  it('an announced address that is no WebSocket URL changes nothing but the message', async () => {
    const announced = [lan('http://h:1')]
    const { model, shell, state, mark } = await shown({ discover_lan_gateways: announced })
    await model.scan()
    state.draftUrl = 'ws://typed:1'
    await model.chooseLanResult(announced[0]!)
    expect(shell.sent(mark)).toEqual(['discover_lan_gateways'])
    expect(state).toMatchObject({ savedUrl: LOCAL_URL, draftUrl: 'ws://typed:1', paired: true, lanResults: announced })
    expect(state.urlError).toEqual({ key: 'settings.enterWsUrl' })
  })

  it('ignores a result chosen while another URL is being applied', async () => {
    const setting = held()
    const { model, shell, state, mark } = await shown({ set_gateway_url: setting.answer })
    state.draftUrl = 'ws://typed:1'
    const applying = model.apply()
    await model.chooseLanResult(lan('ws://192.168.1.20:18789'))
    setting.resolve(null)
    await applying
    expect(shell.calls.filter((c) => c.cmd === 'set_gateway_url').map((c) => c.args)).toEqual([{ url: 'ws://typed:1' }])
    expect(state.savedUrl).toBe('ws://typed:1')
    expect(shell.sent(mark)).toContain('probe_gateway_url')
  })

  it.each([
    ['nothing found', () => [], [], null],
    ['a failed scan', () => Promise.reject('mDNS socket failed'), null, 'Scan failed: mDNS socket failed'],
  ])('%s', async (_, answer, results, message) => {
    const { model, state } = await shown({ discover_lan_gateways: answer })
    await model.scan()
    expect(state.lanResults).toEqual(results)
    expect(state.scanError && noteText(state.scanError)).toBe(message)
  })
})

describe('the local gateway', () => {
  it.each([
    ['start', 'gateway_start'],
    ['stop', 'gateway_stop'],
    ['restart', 'gateway_restart'],
  ] as const)('%s runs, then reads the runtime, then probes', async (action, cmd) => {
    const { model, shell, mark } = await shown()
    await model[action]()
    expect(shell.sent(mark)).toEqual([cmd, 'gateway_runtime_status', 'probe_gateway_url'])
  })

  it.each([
    ['running: the gateway restarts to take it', true, ['set_agent_memory', 'gateway_restart', 'gateway_runtime_status', 'probe_gateway_url']],
    ['stopped: no restart', false, ['set_agent_memory', 'gateway_runtime_status', 'probe_gateway_url']],
  ])('agent memory turned on while %s', async (_, running, sent) => {
    const { model, shell, state, mark } = await shown({ gateway_runtime_status: { installed: true, running } })
    await model.toggleAgentMemory()
    expect(shell.sent(mark)).toEqual(sent)
    expect(shell.calls[mark]?.args).toEqual({ enabled: true })
    expect(state.agentMemory).toBe(true)
  })

  it('runs one operation at a time: a second one, a switch and a safe repair wait their turn', async () => {
    const stopping = held()
    const { model, shell, state, mark } = await shown({ gateway_stop: stopping.answer })
    const stop = model.stop()
    await Promise.all([model.restart(), model.toggleAutostart(), model.toggleAgentMemory(), model.safeRepair()])
    expect(shell.sent(mark)).toEqual(['gateway_stop'])
    expect(state.gatewayBusy).toBe(true)
    stopping.resolve(null)
    await stop
    expect(state.gatewayBusy).toBe(false)
    await model.toggleAutostart()
    expect(shell.calls.filter((c) => c.cmd === 'set_gateway_autostart').map((c) => c.args)).toEqual([{ enabled: true }])
    expect(state.autostart).toBe(true)
  })

  it('a switch whose value is unknown does nothing', async () => {
    const { model, shell, mark } = await shown({ agent_memory: () => Promise.reject('no') })
    await model.toggleAgentMemory()
    expect(shell.sent(mark)).toEqual([])
  })

  it('shows a failed operation and still reads the runtime and probes', async () => {
    const { model, shell, state, mark } = await shown({ gateway_start: () => Promise.reject('openclaw not found on PATH') })
    await model.start()
    expect(state.gatewayError).toBe('openclaw not found on PATH')
    expect(shell.sent(mark)).toEqual(['gateway_start', 'gateway_runtime_status', 'probe_gateway_url'])
  })

  it('the upgrade reads the runtime, the upgrade status and probes, in that order', async () => {
    const { model, shell, mark } = await shown()
    await model.upgrade()
    expect(shell.sent(mark)).toEqual(['upgrade_gateway_runtime', 'gateway_runtime_status', 'gateway_runtime_upgrade_status', 'probe_gateway_url'])
  })

  it('the safe repair shows its message; the force repair its notice', async () => {
    const { model, state } = await shown({
      safe_repair_gateway: { kind: 'restarted', active_count: 0, message: 'Gateway restarted with the repaired settings.' },
      repair_gateway: null,
    })
    await model.safeRepair()
    expect(state.repairNotice).toEqual({ text: 'Gateway restarted with the repaired settings.' })
    await model.forceRepair()
    expect(state.repairNotice).toEqual({ key: 'settings.gwRepairLaunched' })
  })

  it('removes on the second click only, and a page shown again starts disarmed', async () => {
    const first = await shown()
    await first.model.remove()
    expect([first.state.removeArmed, first.shell.sent(first.mark)]).toEqual([true, []])
    first.model.dispose()

    const again = await shown({ gateway_runtime_status: { installed: true, running: false } })
    expect(again.state.removeArmed).toBe(false)
    await again.model.remove()
    expect(again.shell.sent(again.mark)).toEqual([])
    again.shell.answer('gateway_runtime_status', { installed: false, running: false })
    await again.model.remove()
    expect(again.shell.sent(again.mark)).toEqual(['uninstall_local_gateway', 'gateway_runtime_status', 'probe_gateway_url'])
    expect([again.state.removeArmed, again.state.runtime?.installed, shared.runtimeInstalled]).toEqual([false, false, false])
  })

  it.each([
    ['an upgrade', 'upgrade_gateway_runtime', 'upgrade'],
    ['a start', 'gateway_start', 'start'],
    ['a stop', 'gateway_stop', 'stop'],
    ['a restart', 'gateway_restart', 'restart'],
  ] as const)('ignores Remove while %s runs, and removes once it is over', async (_, cmd, action) => {
    const running = held()
    const { model, shell, state, mark } = await shown({ [cmd]: running.answer })
    const op = model[action]()
    await model.remove()
    await model.remove()
    expect([state.removeArmed, shell.sent(mark)]).toEqual([false, [cmd]])
    running.resolve(null)
    await op
    await model.remove()
    await model.remove()
    expect(shell.sent(mark)).toContain('uninstall_local_gateway')
  })

  it('the logs: their text, a failure’s text, and nothing of a read that answers after closing', async () => {
    const read = held<string>()
    const { model, state } = await shown({ gateway_logs: read.answer })
    const opening = model.toggleLogs()
    expect([state.logsOpen, state.logsText]).toEqual([true, null])
    await model.toggleLogs()
    read.resolve('late')
    await opening
    expect([state.logsOpen, state.logsText]).toEqual([false, null])

    const failing = await shown({ gateway_logs: () => Promise.reject('log file unreadable') })
    await failing.model.toggleLogs()
    expect(failing.state.logsText).toBe('log file unreadable')
  })
})

describe('pairing', () => {
  it('pairs with the trimmed code; the status is the reply and the field empties', async () => {
    const { model, shell, state, mark } = await shown({ is_gateway_paired: false, gateway_status: { kind: 'disconnected' }, pair_gateway: { kind: 'connected' } })
    state.pairCode = '  abc123  '
    await model.pair()
    expect(shell.calls[mark]).toEqual({ cmd: 'pair_gateway', args: { bootstrapToken: 'abc123' } })
    expect(state).toMatchObject({ paired: true, status: { kind: 'connected' }, pairCode: '', pairError: null })
    expect(shared.connected).toBe(true)
  })

  it('a failed pairing keeps the code and says why', async () => {
    const { model, state } = await shown({
      is_gateway_paired: false,
      probe_gateway_url: { state: 'reachable_needs_pairing', url: LOCAL_URL, error: 'NOT_PAIRED' },
      pair_gateway: () => Promise.reject('bootstrap token expired or already used'),
    })
    state.pairCode = 'abc123'
    await model.pair()
    expect(state).toMatchObject({ paired: false, pairCode: 'abc123', pairingBusy: false })
    expect(state.pairError).toContain('bootstrap token')
  })

  it('sends nothing for a blank code', async () => {
    const { model, shell, state, mark } = await shown({ is_gateway_paired: false })
    state.pairCode = '   '
    await model.pair()
    expect(shell.sent(mark)).toEqual([])
  })

  it('unpairing forgets the pairing and reads the status again, without a probe', async () => {
    const { model, shell, state, mark } = await shown()
    shell.answer('gateway_status', { kind: 'disconnected' })
    shell.answer('probe_gateway_url', { state: 'reachable_needs_pairing', url: LOCAL_URL, error: 'NOT_PAIRED' })
    await model.unpair()
    await flushPromises()
    expect(shell.sent(mark)).toEqual(['unpair_gateway', 'gateway_status'])
    expect(state).toMatchObject({ paired: false, status: { kind: 'disconnected' } })
  })
})
