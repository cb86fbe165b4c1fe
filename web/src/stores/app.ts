// Facts about the program itself that several screens show.
import { reactive } from 'vue'

export const appStore = reactive({
  // The core's version, once known.
  version: '',
})

export function setAppVersion(version: string): void {
  appStore.version = version
}
