// The first-run screen's steps against scripted ports and fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { GatewayProbe, GatewayRuntimeStatus, GatewayStatus, ProvisionProgress } from '@/bridge'
import { ELAPSED_SHOWN_FROM, REPAIR_PANEL_FROM, createFirstRun, type FailureNote, type FirstRunPorts } from './firstRun'

const connectedProbe: GatewayProbe = { state: 'connected', url: 'ws://127.0.0.1:18789', paired: true, server_name: null, protocol: 3 }
const unreachable: GatewayProbe = { state: 'unreachable', url: 'ws://127.0.0.1:18789', error: 'refused' }
const up: GatewayStatus = { kind: 'connected' }
const down: GatewayStatus = { kind: 'disconnected' }

// A promise the test settles.
function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

const answer = <T>(v: T) => vi.fn(async () => v)
const failWith = (e: unknown) => vi.fn(async () => Promise.reject(e))

function ports(over: Partial<FirstRunPorts> = {}) {
  const progress: ((p: ProvisionProgress) => void)[] = []
  const unlistened = vi.fn()
  const dashboard = vi.fn()
  const p: FirstRunPorts = {
    probe: answer<GatewayProbe>(unreachable),
    runtimeStatus: answer<GatewayRuntimeStatus>({ installed: false, running: false }),
    connect: answer<GatewayStatus>(down),
    restartGateway: answer(null),
    provision: answer(null),
    onProgress: vi.fn(async (handler: (p: ProvisionProgress) => void) => {
      progress.push(handler)
      return unlistened
    }),
    repair: answer(null),
    restartApp: answer(null),
    toDashboard: dashboard,
    failureNote: (e): FailureNote => ({ text: String(e) }),
    ...over,
  }
  return { p, progress, unlistened, dashboard }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('first run on showing the screen', () => {
  it.each([
    ['a gateway already answers', { probe: answer(connectedProbe) }, 'dashboard', false, 0],
    ['none answers and none is installed', {}, 'intro', false, 0],
    ['the probe fails and none is installed', { probe: failWith('boom') }, 'intro', false, 0],
    ['the runtime status fails', { runtimeStatus: failWith('boom') }, 'intro', false, 0],
    ['an installed gateway connects', { runtimeStatus: answer({ installed: true, running: false }), connect: answer(up) }, 'dashboard', true, 1],
    ['an installed gateway stays down', { runtimeStatus: answer({ installed: true, running: true }) }, 'intro', true, 1],
    ['an installed gateway fails to connect', { runtimeStatus: answer({ installed: true, running: true }), connect: failWith('refused') }, 'intro', true, 1],
  ] as const)('%s', async (_, over, outcome, installed, connects) => {
    const { p, dashboard } = ports(over as Partial<FirstRunPorts>)
    const run = createFirstRun(p)
    expect(run.state.phase).toBe('checking')
    await run.begin()
    expect(dashboard).toHaveBeenCalledTimes(outcome === 'dashboard' ? 1 : 0)
    if (outcome === 'intro') expect(run.state.phase).toBe('intro')
    expect(run.state.installed).toBe(installed)
    expect(p.connect).toHaveBeenCalledTimes(connects)
    expect(run.state.error).toBeNull()
  })

  it('counts the seconds of a long connection attempt and reaches the dashboard when it connects', async () => {
    const connecting = deferred<GatewayStatus>()
    const { p, dashboard } = ports({
      runtimeStatus: answer({ installed: true, running: false }),
      connect: vi.fn(() => connecting.promise),
    })
    const run = createFirstRun(p)
    const begun = run.begin()
    await vi.advanceTimersByTimeAsync(0)
    expect(run.state.phase).toBe('starting')
    await vi.advanceTimersByTimeAsync(ELAPSED_SHOWN_FROM * 1000 - 1)
    expect(run.state.elapsed).toBe(ELAPSED_SHOWN_FROM - 1)
    await vi.advanceTimersByTimeAsync(1)
    expect(run.state.elapsed).toBe(ELAPSED_SHOWN_FROM)
    await vi.advanceTimersByTimeAsync((REPAIR_PANEL_FROM - ELAPSED_SHOWN_FROM) * 1000)
    expect(run.state.elapsed).toBe(REPAIR_PANEL_FROM)
    await vi.advanceTimersByTimeAsync(5000)
    connecting.resolve(up)
    await begun
    expect(dashboard).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(5000)
    expect(run.state.elapsed).toBe(40) // the counter stopped with the attempt
  })
})

describe('automatic setup', () => {
  it('marks each step from its own progress event and goes to the dashboard when done', async () => {
    const provisioning = deferred<null>()
    const { p, progress, unlistened, dashboard } = ports({ provision: vi.fn(() => provisioning.promise) })
    const run = createFirstRun(p)
    await run.begin()
    const setting = run.setUp()
    await vi.advanceTimersByTimeAsync(0)
    expect(run.state.phase).toBe('working')
    progress[0]({ step: 'runtime', status: 'done' })
    progress[0]({ step: 'gateway', status: 'running' })
    progress[0]({ step: 'bogus', status: 'done' } as unknown as ProvisionProgress)
    expect(run.state.steps).toEqual({ runtime: 'done', provider: 'pending', gateway: 'running', connect: 'pending' })
    await run.setUp() // a second press while working does nothing
    expect(p.provision).toHaveBeenCalledTimes(1)

    provisioning.resolve(null)
    await setting
    expect(dashboard).toHaveBeenCalledTimes(1)
    expect(unlistened).toHaveBeenCalledTimes(1)
  })

  it('a failed setup shows the failure, and Try again starts over with every step pending', async () => {
    const provision = vi.fn<() => Promise<unknown>>().mockRejectedValueOnce('npm install failed').mockResolvedValue(null)
    const { p, progress, unlistened, dashboard } = ports({ provision })
    const run = createFirstRun(p)
    await run.begin()
    const first = run.setUp()
    await vi.advanceTimersByTimeAsync(0)
    progress[0]({ step: 'runtime', status: 'running' })
    await first
    expect(run.state).toMatchObject({ phase: 'error', error: { text: 'npm install failed' } })
    expect(unlistened).toHaveBeenCalledTimes(1)
    expect(dashboard).not.toHaveBeenCalled()

    const again = run.setUp()
    expect(run.state.steps).toEqual({ runtime: 'pending', provider: 'pending', gateway: 'pending', connect: 'pending' })
    expect(run.state.error).toBeNull()
    await again
    expect(dashboard).toHaveBeenCalledTimes(1)
  })
})

describe('restart and repair', () => {
  const installed = { runtimeStatus: answer<GatewayRuntimeStatus>({ installed: true, running: true }) }

  it.each([
    ['the gateway answers after the restart', answer(up), null, true],
    ['it still does not', answer(down), { key: 'provision.restartStillDown' }, false],
    ['the attempt fails', failWith('gateway closed the connection'), { text: 'gateway closed the connection' }, false],
  ] as const)('restart: %s', async (_, connectAfter, error, toDashboard) => {
    const connect = vi.fn<() => Promise<GatewayStatus>>().mockResolvedValueOnce(down).mockImplementation(connectAfter)
    const { p, dashboard } = ports({ ...installed, connect })
    const run = createFirstRun(p)
    await run.begin()
    await run.restartGateway()
    expect(p.restartGateway).toHaveBeenCalledTimes(1)
    expect(dashboard).toHaveBeenCalledTimes(toDashboard ? 1 : 0)
    expect(run.state.error).toEqual(error)
    if (!toDashboard) expect(run.state.phase).toBe('error')
    expect(run.state.restarting).toBe(false)
  })

  it('one restart at a time', async () => {
    const restarting = deferred<null>()
    const { p } = ports({ ...installed, restartGateway: vi.fn(() => restarting.promise) })
    const run = createFirstRun(p)
    await run.begin()
    const first = run.restartGateway()
    await run.restartGateway()
    expect(p.restartGateway).toHaveBeenCalledTimes(1)
    restarting.resolve(null)
    await first
  })

  it('force repair shows its notice, or its failure', async () => {
    const repair = vi.fn<() => Promise<unknown>>().mockResolvedValueOnce(null).mockRejectedValueOnce('pkexec: not authorised')
    const { p } = ports({ repair })
    const run = createFirstRun(p)
    await run.begin()
    await run.forceRepair()
    expect(run.state).toMatchObject({ repairLaunched: true, repairRunning: false, error: null })
    await run.forceRepair()
    expect(run.state).toMatchObject({ repairLaunched: false, phase: 'error', error: { text: 'pkexec: not authorised' } })
  })

  it('connecting one\'s own gateway goes to the dashboard without a check', async () => {
    const { p, dashboard } = ports()
    const run = createFirstRun(p)
    run.connectOwn()
    expect(dashboard).toHaveBeenCalledTimes(1)
    expect(p.probe).not.toHaveBeenCalled()
  })
})
