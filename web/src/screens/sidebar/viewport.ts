// The scroll position and visible height of a scroll container, for the windowed lists.
import { onMounted, onScopeDispose, ref, type Ref } from 'vue'

// `fallbackHeight` stands in while the element has no layout (not yet measured, or a document
// that lays nothing out). The height never exceeds the window's: an element measured before its
// styles apply is as tall as all of its content, and would draw every item.
const windowHeight = () => (typeof window === 'undefined' ? 0 : window.innerHeight)

export function useScrollViewport(el: Ref<HTMLElement | null>, fallbackHeight: number) {
  const scrollTop = ref(0)
  const measured = ref(0)
  let observer: ResizeObserver | null = null

  const measure = () => {
    measured.value = el.value?.clientHeight ?? 0
  }
  const onScroll = () => {
    scrollTop.value = el.value?.scrollTop ?? 0
  }

  // A resize observer reports the element's first size itself, after the frame's layout: reading
  // it at mount would lay the whole page out in the middle of the render that made it.
  onMounted(() => {
    if (el.value && typeof ResizeObserver !== 'undefined') {
      observer = new ResizeObserver(measure)
      observer.observe(el.value)
    } else measure()
  })
  onScopeDispose(() => observer?.disconnect())

  return {
    scrollTop,
    height: () => Math.min(measured.value || fallbackHeight, windowHeight() || fallbackHeight),
    onScroll,
  }
}
