// The gateway as the page last saw it: whether the connection is up, and whether a local
// gateway is installed on this machine; and the restart of the local gateway, which every page
// that changes what the gateway reads only at its start offers.
import { reactive } from 'vue'
import type { Invoke } from '@/bridge/typed'

export const gatewayStore = reactive({
  connected: false,
  runtimeInstalled: false,
})

// Restarts the local gateway; answers once it has been restarted, or rejects with the shell's
// failure text.
export async function restartGateway(invoke: Invoke): Promise<void> {
  await invoke('gateway_restart')
}
