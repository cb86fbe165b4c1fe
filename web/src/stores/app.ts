// Facts about the program itself that several screens show.
import { reactive, readonly } from 'vue'

const state = reactive({
  // The core's version, once known.
  version: '',
})

export const appStore = readonly(state)

export function setAppVersion(version: string): void {
  state.version = version
}
