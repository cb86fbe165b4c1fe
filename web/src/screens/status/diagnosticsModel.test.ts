// "Run checks" on a scripted shell: the four checks in order, each failure kept to its own check
// and report line, the report as it is copied, and "Copied" for its two seconds.
import { effectScope } from 'vue'
import { afterEach, describe, expect, it, vi } from 'vitest'
import type { FakeAnswers } from '@/bridge/gateway.fixtures'
import { configReply } from '@/config/config.fixtures'
import type { SignedInUser } from '@/stores/signIn'
import { createDiagnostics, REPORT_COPIED_MS } from './diagnosticsModel'
import { statusPorts } from './ports'
import { CONNECTED, failing, fakeExtras, fakeShell, type CommandAnswers } from './status.fixtures'

const build = { appVersion: '0.6.48', core: '1.4.0', platform: 'linux', deviceId: 'dev-7' }
const config = configReply(
  { models: { providers: { velmora: { apiKey: 'x', models: [{ id: 'a' }] } } }, agents: { defaults: { model: 'velmora/a' } } },
  'h1',
  { issues: [{ path: 'gateway.bind' }] },
)

const scopes: Array<ReturnType<typeof effectScope>> = []
afterEach(() => {
  scopes.splice(0).forEach((s) => s.stop())
  vi.useRealTimers()
})

function diagnostics(gateway: FakeAnswers, commands: CommandAnswers = {}, user?: SignedInUser | null) {
  const shell = fakeShell({ 'config.get': config, ...gateway }, commands)
  const { extras, copies } = fakeExtras({ user })
  const scope = effectScope()
  scopes.push(scope)
  const model = scope.run(() => createDiagnostics(statusPorts(shell.invoke, extras), () => build))!
  return { ...model, shell, copies }
}

const findings = (checks: Array<{ id: string; ok: boolean; detail: string }>) => checks.map((c) => [c.id, c.ok, c.detail])

describe('the checks', () => {
  it('run in order and write the report, with the end of the log redacted', async () => {
    const d = diagnostics({}, { gateway_logs: 'started\r\nauth Bearer abc.def\r\n' })
    await d.run()
    expect(findings(d.state.checks)).toEqual([
      ['signedIn', true, 'Ann'],
      ['gateway', true, 'connected'],
      ['config', false, '1'],
      ['account', true, 'pro'],
    ])
    expect(d.shell.sent).toEqual(['probe_gateway_url', 'account_profile', 'gateway_logs'])
    expect(d.state.report).toBe(
      [
        'Velmora Desktop v0.6.48 · core 1.4.0 · linux',
        'Device: dev-7',
        '',
        'Signed in: yes',
        'Gateway: connected · ws://127.0.0.1:18789',
        'Config: 1 issue(s)',
        'Providers: velmora (1 models, key set)',
        'Default model: velmora/a · image: (unset)',
        'Account: reachable · plan pro',
        '',
        '--- gateway.log (last 80 lines, redacted) ---',
        'started',
        'auth Bearer •••',
      ].join('\n'),
    )
    expect(d.state.running).toBe(false)
  })

  it('keep each failure to its own check; the later ones still run and the log is left out', async () => {
    const d = diagnostics(
      { 'config.get': failing('gateway not connected') },
      {
        probe_gateway_url: failing('probe timed out'),
        account_profile: failing('not signed in'),
        gateway_logs: failing('no such file'),
      },
      null,
    )
    await d.run()
    expect(findings(d.state.checks)).toEqual([
      ['signedIn', false, ''],
      ['gateway', false, 'probe timed out'],
      ['config', false, 'gateway not connected'],
      ['account', false, 'not signed in'],
    ])
    expect(d.state.report!.split('\n').slice(3)).toEqual([
      'Signed in: no',
      'Gateway: error · probe timed out',
      'Config: unavailable · gateway not connected',
      'Account: not signed in',
    ])
  })

  it.each<[string, CommandAnswers, string]>([
    ['the set address when the probe names none', { probe_gateway_url: { state: 'unreachable', url: '', error: 'refused' } }, 'Gateway: unreachable · ws://127.0.0.1:18789'],
    ['nothing when that cannot be read either', { probe_gateway_url: { state: 'unreachable', url: '', error: 'refused' }, gateway_url: failing('no config') }, 'Gateway: unreachable · '],
  ])('give the gateway line %s', async (_, commands, line) => {
    const d = diagnostics({}, commands)
    await d.run()
    expect(d.state.report!.split('\n')[4]).toBe(line)
    expect(d.state.checks[1]).toEqual({ id: 'gateway', ok: false, detail: 'unreachable' })
  })
})

describe('the report', () => {
  // Every text from the gateway and the shell goes into the report redacted, not only the log.
  it.each<[string, CommandAnswers, FakeAnswers, string[], string[]]>([
    [
      'the gateway address and the failures of the later checks',
      { probe_gateway_url: { ...CONNECTED, url: 'wss://u:p@h/?token=s' }, account_profile: failing("{ botToken: 'bt-1', code: 'E_AUTH' }") },
      { 'config.get': failing('rejected Authorization: Bearer abc.def') },
      ['u:p', 'token=s', 'abc.def', 'bt-1'],
      ['Gateway: connected · wss://•••@h/?token=•••', 'Config: unavailable · rejected Authorization: Bearer •••', "Account: { botToken: '•••', code: 'E_AUTH' }"],
    ],
    [
      'the failure of the probe',
      { probe_gateway_url: failing('connect wss://u:p@h/?token=s failed: x-api-key: k9 Bearer xyz') },
      {},
      ['u:p', 'token=s', 'k9', 'xyz'],
      ['Gateway: error · connect wss://•••@h/?token=••• failed: x-api-key: ••• Bearer •••'],
    ],
  ])('holds no secret of %s', async (_, commands, gateway, secrets, lines) => {
    const d = diagnostics(gateway, commands)
    await d.run()
    const report = d.state.report!
    for (const secret of secrets) expect(report).not.toContain(secret)
    for (const line of lines) expect(report.split('\n')).toContain(line)
  })
})

describe('the copy', () => {
  it('copies the report, reads "Copied" for two seconds, and a new run clears the mark', async () => {
    vi.useFakeTimers()
    const d = diagnostics({})
    await d.copyReport()
    expect(d.copies).toEqual([]) // nothing before a report exists
    await d.run()
    await d.copyReport()
    expect(d.copies).toEqual([d.state.report])
    expect(d.copied.value).toBe(true)
    vi.advanceTimersByTime(REPORT_COPIED_MS - 1)
    expect(d.copied.value).toBe(true)
    vi.advanceTimersByTime(1)
    expect(d.copied.value).toBe(false)

    await d.copyReport()
    await d.run()
    expect(d.copied.value).toBe(false)
  })
})
