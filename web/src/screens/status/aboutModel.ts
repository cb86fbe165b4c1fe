// The About card's values: the application's version, the core's, the platform and this
// device's pairing id, each shown as its placeholder until read.
import { reactive } from 'vue'
import type { AboutPorts } from './ports'
import type { BuildInfo } from './report'

export const ABOUT_DEFAULTS: Readonly<BuildInfo> = {
  appVersion: '0.1.0',
  core: '…',
  platform: '…',
  deviceId: '',
}

export function createAbout(ports: AboutPorts) {
  const state = reactive<BuildInfo>({ ...ABOUT_DEFAULTS })
  let disposed = false

  async function readAppVersion(): Promise<void> {
    try {
      const version = await ports.appVersion()
      if (!disposed && typeof version === 'string' && version !== '') state.appVersion = version
    } catch {
      // the placeholder stays
    }
  }

  // The core's three values are read together: one failure keeps all three placeholders.
  async function readCore(): Promise<void> {
    try {
      const [core, platform, deviceId] = await Promise.all([
        ports.coreVersion(),
        ports.platformTag(),
        ports.pairingDeviceId(),
      ])
      if (disposed) return
      state.core = core
      state.platform = platform
      state.deviceId = deviceId ?? ''
    } catch {
      // the placeholders stay
    }
  }

  async function load(): Promise<void> {
    await Promise.all([readCore(), readAppVersion()])
  }

  return {
    state,
    load,
    dispose: () => {
      disposed = true
    },
  }
}

export type About = ReturnType<typeof createAbout>
