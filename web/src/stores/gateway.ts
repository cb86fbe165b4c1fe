// The gateway as the page last saw it: whether the connection is up, and whether a local
// gateway is installed on this machine.
import { reactive } from 'vue'

export const gatewayStore = reactive({
  connected: false,
  runtimeInstalled: false,
})
