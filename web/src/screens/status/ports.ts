// What the Status page reaches outside itself through: the gateway probe and the gateway's
// `status` and `config.get`, the program's own reads of its connection, the build's versions,
// the account, the gateway's log, who is signed in and the clipboard. `statusPorts()` binds them
// to the shell; tests pass a scripted gateway.
import { gatewayMethods } from '@/bridge/gateway'
import type { ConfigGetReply, StatusReply } from '@/bridge/gatewayMethodMap'
import type { GatewayProbe } from '@/bridge/records'
import type { Invoke } from '@/bridge/typed'
import type { SignedInUser } from '@/stores/signIn'

export interface StatusPorts {
  probe(): Promise<GatewayProbe>
  status(): Promise<StatusReply>
  configGet(): Promise<ConfigGetReply>
  // Tells `listener` of each time the program reads its connection to the gateway (its status
  // poll), with whether it is connected; answers the function that stops it.
  onGatewayRead(listener: (connected: boolean) => void): () => void
}

export interface AboutPorts {
  appVersion(): Promise<string>
  coreVersion(): Promise<string>
  platformTag(): Promise<string>
  pairingDeviceId(): Promise<string | null>
}

export interface DiagnosticsPorts {
  // Who is signed in now (null: nobody).
  signedInUser(): SignedInUser | null
  probe(): Promise<GatewayProbe>
  // The gateway address this program is set to.
  gatewayUrl(): Promise<string>
  configGet(): Promise<ConfigGetReply>
  accountProfile(): Promise<unknown>
  gatewayLogs(): Promise<string>
  // Puts a text on the clipboard; never fails.
  copyText(text: string): Promise<void>
}

export type StatusPagePorts = StatusPorts & AboutPorts & DiagnosticsPorts

export interface ShellExtras {
  appVersion(): Promise<string>
  signedInUser(): SignedInUser | null
  copyText(text: string): Promise<void>
  onGatewayRead(listener: (connected: boolean) => void): () => void
}

export function statusPorts(invoke: Invoke, extras: ShellExtras): StatusPagePorts {
  const gateway = gatewayMethods(invoke)
  return {
    probe: () => invoke('probe_gateway_url'),
    status: gateway.status,
    configGet: gateway.configGet,
    onGatewayRead: extras.onGatewayRead,
    appVersion: extras.appVersion,
    coreVersion: () => invoke('core_version'),
    platformTag: () => invoke('platform_tag'),
    pairingDeviceId: () => invoke('pairing_device_id'),
    signedInUser: extras.signedInUser,
    gatewayUrl: () => invoke('gateway_url'),
    accountProfile: () => invoke('account_profile'),
    gatewayLogs: () => invoke('gateway_logs'),
    copyText: extras.copyText,
  }
}
