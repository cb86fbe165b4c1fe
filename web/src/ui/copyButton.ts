// A copy button's state: copies a text, then reads "copied" for a moment. A failed copy shows
// nothing and is only logged, under the caller's area prefix.
import { onScopeDispose, ref, type Ref } from 'vue'

// How long "copied" stays after a copy, unless the caller has its own time.
export const COPIED_MS = 1500

export interface CopyOptions {
  // Milliseconds "copied" stays.
  ms?: number
  // The bracketed area that starts the console line of a failed copy.
  area?: string
}

export interface CopyState {
  copied: Ref<boolean>
  copy(text: string): Promise<void>
  // Clears the timer; a write still under way then shows nothing. Runs by itself when the
  // component (or effect scope) that made the state ends.
  dispose(): void
}

// `write` gives the clipboard write at the time of the copy, so a port passed as a prop may change.
export function useCopy(write: () => (text: string) => Promise<void>, options: CopyOptions = {}): CopyState {
  const { ms = COPIED_MS, area = '[chat]' } = options
  const copied = ref(false)
  let timer: ReturnType<typeof setTimeout> | undefined
  let disposed = false

  function dispose(): void {
    disposed = true
    clearTimeout(timer)
  }
  // A screen's plain module made outside a component calls dispose itself.
  onScopeDispose(dispose, true)

  async function copy(text: string): Promise<void> {
    if (!text) return
    try {
      await write()(text)
    } catch (e) {
      console.warn(`${area} copy failed`, e)
      return
    }
    if (disposed) return
    copied.value = true
    clearTimeout(timer)
    timer = setTimeout(() => (copied.value = false), ms)
  }
  return { copied, copy, dispose }
}
