// Stand-ins for the gateway behind the wrappers of gateway.ts, for tests: a test scripts the
// gateway by method and reads back the methods and params that were sent, and never needs to
// know how a gateway call travels through the shell.
import type { GatewayMethod, GatewayParams } from './gatewayMethodMap'
import type { Invoke } from './typed'

export interface GatewayCall {
  method: GatewayMethod
  params: unknown
}

// The gateway call that an invoke of the shell carries, or null for any other command.
export function gatewayCallOf(cmd: string, args: unknown): GatewayCall | null {
  if (cmd !== 'gateway_request') return null
  const { method, params } = args as GatewayCall
  return { method, params }
}

// How the fake answers a method: a function is called with the params (its throw or rejection
// is the gateway's refusal, its value the reply); any other value is the reply itself.
export type FakeAnswer<M extends GatewayMethod> = ((params: GatewayParams<M>) => unknown) | object | string | number | boolean | null
export type FakeAnswers = { [M in GatewayMethod]?: FakeAnswer<M> }

// Answers the shell's other commands; the default refuses them all.
export type FakeCommands = (cmd: string, args: Record<string, unknown>) => unknown

const noCommands: FakeCommands = (cmd) => {
  throw new Error(`unexpected command ${cmd}`)
}

// An `Invoke` whose gateway calls are answered from `answers` (a method not in it fails with
// "unexpected <method>") and whose other commands by `commands`. `calls` lists the gateway
// calls in order, with the params as the gateway receives them (keys whose value is undefined
// left out).
export function fakeGateway(answers: FakeAnswers, commands: FakeCommands = noCommands) {
  const calls: GatewayCall[] = []
  const invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    const call = gatewayCallOf(cmd, args)
    if (!call) return commands(cmd, args)
    const params: unknown = JSON.parse(JSON.stringify(call.params ?? null))
    calls.push({ method: call.method, params })
    const answer = answers[call.method]
    if (answer === undefined) throw new Error(`unexpected ${call.method}`)
    return typeof answer === 'function' ? (answer as (p: unknown) => unknown)(params) : answer
  }
  return { invoke: invoke as unknown as Invoke, calls }
}
