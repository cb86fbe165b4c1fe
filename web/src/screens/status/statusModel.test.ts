// The gateway check of the Status page on a scripted shell: the probe, then the summary and the
// default model only when connected, each failure where it belongs; and the checks again that the
// program's reads of its connection call for while the page is shown.
import { flushPromises } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import type { FakeAnswers } from '@/bridge/gateway.fixtures'
import type { StatusReply } from '@/bridge/gatewayMethodMap'
import type { GatewayProbe } from '@/bridge/records'
import { configReply } from '@/config/config.fixtures'
import { deferred } from '@/testing/deferred'
import { statusPorts } from './ports'
import { CONNECTED, failing, fakeExtras, fakeShell, type CommandAnswers } from './status.fixtures'
import { createStatusView } from './statusModel'

const summary: StatusReply = { runtimeVersion: '2026.5.1', sessions: { count: 3, defaults: { model: 'p/summary' } } }
const config = configReply({ agents: { defaults: { model: { primary: 'p/config', fallbacks: [] } } } })

function view(gateway: FakeAnswers, commands: CommandAnswers = {}) {
  const shell = fakeShell({ status: summary, 'config.get': config, ...gateway }, commands)
  return { ...createStatusView(statusPorts(shell.invoke, fakeExtras().extras)), shell }
}

const unreachable: GatewayProbe = { state: 'unreachable', url: 'ws://127.0.0.1:18789', error: 'connection refused' }

describe('the gateway check', () => {
  it.each<[string, FakeAnswers, StatusReply | null, string]>([
    ['connected: the summary and the configured default', {}, summary, 'p/config'],
    ['status fails: no summary, the configured default', { status: failing('backend error') }, null, 'p/config'],
    ['config.get fails: the summary’s default alone', { 'config.get': failing('timeout') }, summary, 'p/summary'],
    ['both fail: no summary, no default', { status: failing('x'), 'config.get': failing('y') }, null, ''],
  ])('%s', async (_, gateway, shown, defaultModel) => {
    const { state, refresh } = view(gateway)
    await refresh()
    expect(state.probe).toEqual(CONNECTED)
    expect(state.summary).toEqual(shown)
    expect(state.defaultModel).toBe(defaultModel)
    expect(state.error).toBeNull()
    expect([state.loading, state.checked]).toEqual([false, true])
  })

  it('asks nothing of the gateway when not connected, and clears what an earlier check showed', async () => {
    let probe: GatewayProbe = CONNECTED
    const { state, refresh, shell } = view({}, { probe_gateway_url: () => probe })
    await refresh()
    expect(state.summary).not.toBeNull()
    probe = unreachable
    const before = shell.calls.length
    await refresh()
    expect(shell.calls.length).toBe(before)
    expect(state.probe).toEqual(unreachable)
    expect(state.summary).toBeNull()
    expect(state.defaultModel).toBe('')
  })

  it('shows a failed probe as the failure and leaves nothing of an earlier check', async () => {
    let fail = false
    const { state, refresh } = view({}, { probe_gateway_url: () => (fail ? Promise.reject('core: socket closed') : CONNECTED) })
    await refresh()
    fail = true
    await refresh()
    expect(state.error).toBe('core: socket closed')
    expect([state.probe, state.summary, state.defaultModel]).toEqual([null, null, ''])
    fail = false
    await refresh()
    expect(state.error).toBeNull()
  })

  it('keeps the newer check’s answer when an older one ends later', async () => {
    const answers: Array<(p: GatewayProbe) => void> = []
    const { state, refresh } = view({}, { probe_gateway_url: () => new Promise<GatewayProbe>((resolve) => answers.push(resolve)) })
    const first = refresh()
    const second = refresh()
    answers[1]!(unreachable)
    await second
    answers[0]!(CONNECTED)
    await first
    expect(state.probe).toEqual(unreachable)
    expect(state.loading).toBe(false)
  })
})

// The page shown on a shell whose probes answer `probes` in turn (the last one again after).
function shown(probes: GatewayProbe[]) {
  const left = [...probes]
  const program = fakeExtras()
  const shell = fakeShell({ status: summary, 'config.get': config }, { probe_gateway_url: () => (left.length > 1 ? left.shift() : left[0]) })
  const view = createStatusView(statusPorts(shell.invoke, program.extras))
  const probed = () => shell.sent.filter((c) => c === 'probe_gateway_url').length
  return { ...view, program, probed }
}

describe('following the program’s reads of its connection', () => {
  it.each<[string, GatewayProbe[], boolean[], number, GatewayProbe]>([
    ['opened while the gateway restarted: checks again once the program is connected', [unreachable, CONNECTED], [false, false, true, true], 2, CONNECTED],
    ['the program reconnected before its poll saw the gateway go: checks at its first read', [unreachable, CONNECTED], [true, true], 2, CONNECTED],
    ['the gateway slow to answer the page: checks at each read until it does', [unreachable, unreachable, CONNECTED], [true, true, true, true], 3, CONNECTED],
    ['both see no gateway: asks nothing', [unreachable], [false, false, false], 1, unreachable],
    ['both see the gateway: asks nothing', [CONNECTED], [true, true, true], 1, CONNECTED],
    ['the program lost the gateway the page shows: checks once, at the change', [CONNECTED, unreachable], [true, false, false], 2, unreachable],
    ['the program lost its connection while the gateway answers the page: checks only at the change', [CONNECTED], [true, false, false, false], 2, CONNECTED],
  ])('%s', async (_, probes, reads, probeCount, last) => {
    const { state, show, program, probed } = shown(probes)
    show()
    await flushPromises()
    for (const connected of reads) {
      program.read(connected)
      await flushPromises()
    }
    expect(probed()).toBe(probeCount)
    expect(state.probe).toEqual(last)
    expect(state.summary).toEqual(last.state === 'connected' ? summary : null)
    expect(state.loading).toBe(false)
  })

  it('leaves a running check alone and stops following when the page is left', async () => {
    const answer = deferred<GatewayProbe>()
    const program = fakeExtras()
    const shell = fakeShell({ status: summary, 'config.get': config }, { probe_gateway_url: () => answer.promise })
    const { state, show, dispose } = createStatusView(statusPorts(shell.invoke, program.extras))
    show()
    program.read(true)
    program.read(true)
    expect(shell.sent).toEqual(['probe_gateway_url'])
    answer.resolve(CONNECTED)
    await flushPromises()
    expect(state.probe).toEqual(CONNECTED)

    dispose()
    expect(program.listening()).toBe(0)
    program.read(false)
    await flushPromises()
    expect(shell.sent).toEqual(['probe_gateway_url'])
  })
})
