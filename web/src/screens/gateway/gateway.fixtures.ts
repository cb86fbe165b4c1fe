// A scripted shell for the Gateway page's tests: each command answers from a table (a value, or
// a function of the arguments whose throw or rejection is the command's failure), and every
// call is kept in order. By default the page finds an installed, running local gateway.
import type { CommandName } from '@/bridge/commands'
import type { Invoke } from '@/bridge/typed'

export type ShellAnswers = Partial<Record<CommandName, unknown>>

export interface ShellCall {
  cmd: CommandName
  args: Record<string, unknown>
}

export const LOCAL_URL = 'ws://127.0.0.1:18789'

export const DEFAULT_ANSWERS: ShellAnswers = {
  platform_tag: 'linux',
  gateway_url: LOCAL_URL,
  is_gateway_paired: true,
  gateway_status: { kind: 'connected' },
  probe_gateway_url: { state: 'connected', url: LOCAL_URL, paired: true, server_name: 'studio', protocol: 3 },
  gateway_runtime_status: { installed: true, running: true },
  gateway_runtime_upgrade_status: { managed: true, current: '2026.7.1', baseline: '2026.7.1', outdated: false },
  gateway_autostart_enabled: false,
  agent_memory: false,
  pairing_device_id: 'device-1',
  set_gateway_url: null,
  gateway_start: null,
  gateway_stop: null,
  gateway_restart: null,
  set_agent_memory: null,
  set_gateway_autostart: null,
  uninstall_local_gateway: null,
  gateway_logs: 'gateway listening on 127.0.0.1:18789',
  discover_lan_gateways: [],
  unpair_gateway: null,
}

export function fakeShell(answers: ShellAnswers = {}) {
  const table: ShellAnswers = { ...DEFAULT_ANSWERS, ...answers }
  const calls: ShellCall[] = []
  const invoke = async (cmd: CommandName, args: Record<string, unknown> = {}): Promise<unknown> => {
    calls.push({ cmd, args })
    if (!(cmd in table)) throw new Error(`unexpected ${cmd}`)
    const answer = table[cmd]
    return typeof answer === 'function' ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer
  }
  return {
    invoke: invoke as unknown as Invoke,
    calls,
    // The commands sent, in order, from the `from`-th on.
    sent: (from = 0) => calls.slice(from).map((c) => c.cmd),
    answer(cmd: CommandName, value: unknown) {
      table[cmd] = value
    },
  }
}

// An answer held until the test gives it.
export function held<T = unknown>() {
  let resolve: (value: T) => void = () => {}
  let reject: (reason: unknown) => void = () => {}
  const promise = new Promise<T>((yes, no) => {
    resolve = yes
    reject = no
  })
  return { answer: () => promise, resolve, reject }
}
