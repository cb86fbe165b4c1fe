// A scripted shell for the Status page's tests: the gateway by method (`fakeGateway`) and the
// shell's commands by name, each a value or a function (its throw or rejection the failure).
import { fakeGateway, type FakeAnswers } from '@/bridge/gateway.fixtures'
import type { GatewayProbe } from '@/bridge/records'
import type { SignedInUser } from '@/stores/signIn'

export type CommandAnswers = Record<string, unknown>

export const CONNECTED: GatewayProbe = {
  state: 'connected',
  url: 'ws://127.0.0.1:18789',
  paired: true,
  server_name: 'studio',
  protocol: 3,
}

export const SHELL_DEFAULTS: CommandAnswers = {
  probe_gateway_url: CONNECTED,
  core_version: '1.4.0',
  platform_tag: 'linux',
  pairing_device_id: 'dev-7',
  gateway_url: 'ws://127.0.0.1:18789',
  gateway_logs: '',
  account_profile: { membership: { level: 'pro' } },
}

// Every command's calls in order, and the invoke that answers them.
export function fakeShell(gateway: FakeAnswers, commands: CommandAnswers = {}) {
  const answers = { ...SHELL_DEFAULTS, ...commands }
  const sent: string[] = []
  const fake = fakeGateway(gateway, async (cmd) => {
    sent.push(cmd)
    if (!(cmd in answers)) throw new Error(`unexpected command ${cmd}`)
    const answer = answers[cmd]
    return typeof answer === 'function' ? (answer as () => unknown)() : answer
  })
  return { invoke: fake.invoke, calls: fake.calls, sent }
}

export const failing = (text: string) => () => Promise.reject(text)

export interface ExtrasScript {
  appVersion?: () => Promise<string>
  user?: SignedInUser | null
}

// The shell's built-ins and the page's own ports for `statusPorts`; `copies` lists what was copied,
// `read(connected)` plays a read of the program's connection to whoever listens.
export function fakeExtras(script: ExtrasScript = {}) {
  const copies: string[] = []
  const listeners = new Set<(connected: boolean) => void>()
  return {
    copies,
    read: (connected: boolean) => listeners.forEach((l) => l(connected)),
    listening: () => listeners.size,
    extras: {
      onGatewayRead: (listener: (connected: boolean) => void) => {
        listeners.add(listener)
        return () => void listeners.delete(listener)
      },
      appVersion: script.appVersion ?? (() => Promise.resolve('0.6.48')),
      signedInUser: () => (script.user === undefined ? { displayName: 'Ann', expiresAt: null } : script.user),
      copyText: async (text: string) => {
        copies.push(text)
      },
    },
  }
}
