// The gateway check of the Status page on a scripted shell: the probe, then the summary and the
// default model only when connected, each failure where it belongs.
import { describe, expect, it } from 'vitest'
import type { FakeAnswers } from '@/bridge/gateway.fixtures'
import type { StatusReply } from '@/bridge/gatewayMethodMap'
import type { GatewayProbe } from '@/bridge/records'
import { configReply } from '@/config/config.fixtures'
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
