// A copy button's state: copies a text, then reads "copied" for a moment. A failed copy is
// only logged.
import { onBeforeUnmount, ref, type Ref } from 'vue'

export const COPIED_MS = 1500

export function useCopy(write: () => (text: string) => Promise<void>): { copied: Ref<boolean>; copy(text: string): Promise<void> } {
  const copied = ref(false)
  let timer: ReturnType<typeof setTimeout> | undefined
  onBeforeUnmount(() => clearTimeout(timer))
  async function copy(text: string): Promise<void> {
    if (!text) return
    try {
      await write()(text)
    } catch (e) {
      console.warn('[chat] copy failed', e)
      return
    }
    copied.value = true
    clearTimeout(timer)
    timer = setTimeout(() => (copied.value = false), COPIED_MS)
  }
  return { copied, copy }
}
