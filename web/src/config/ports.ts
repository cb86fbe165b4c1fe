// What the configuration modules reach outside the page through: the gateway's configuration and
// agent methods, a timer and the clock. `configPorts(invoke)` binds them to the shell; tests pass
// a scripted gateway (`fakeGateway().invoke`) and fake timers.
import { gatewayMethods, type GatewayMethods } from '@/bridge/gateway'
import type { Invoke } from '@/bridge/typed'

export type ConfigGateway = Pick<GatewayMethods, 'configGet' | 'configApply' | 'configPatch' | 'agentsCreate'>

export interface ConfigPorts extends ConfigGateway {
  sleep(ms: number): Promise<void>
  now(): Date
}

export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

export function configPorts(invoke: Invoke): ConfigPorts {
  const gateway = gatewayMethods(invoke)
  return {
    configGet: gateway.configGet,
    configApply: gateway.configApply,
    configPatch: gateway.configPatch,
    agentsCreate: gateway.agentsCreate,
    sleep,
    now: () => new Date(),
  }
}
