// @vitest-environment happy-dom
// The question rail over a transcript whose layout the test sets: the transcript sits 100 px down
// the window and is 400 px tall, so a question counts as being read once its top is above 200 px.
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { RailQuestion } from './model/questionRail'
import type { RailLayout } from './transcriptWindow'
import QuestionRail from './QuestionRail.vue'

const rect = (left: number, top: number, width: number, height: number) =>
  ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top }) as DOMRect

// Message elements at these offsets in the transcript's content; scrollTo moves at once and
// reports the scroll as the web view does.
function transcript(offsets: Record<string, number>) {
  const el = document.createElement('div')
  let scrollTop = 0
  Object.defineProperty(el, 'scrollTop', { get: () => scrollTop, set: (v: number) => (scrollTop = v) })
  el.getBoundingClientRect = () => rect(0, 100, 600, 400)
  for (const [id, offset] of Object.entries(offsets)) {
    const bubble = document.createElement('article')
    bubble.dataset.testid = 'chat-bubble'
    bubble.dataset.id = id
    bubble.getBoundingClientRect = () => rect(0, 100 + offset - scrollTop, 600, 60)
    el.appendChild(bubble)
  }
  const scrollTo = vi.fn((options: ScrollToOptions) => {
    scrollTop = options.top ?? scrollTop
    el.dispatchEvent(new Event('scroll'))
  })
  el.scrollTo = scrollTo as unknown as HTMLElement['scrollTo']
  const scroll = (top: number) => {
    scrollTop = top
    el.dispatchEvent(new Event('scroll'))
  }
  document.body.appendChild(el)
  return { el, scrollTo, scroll }
}

const QUESTIONS = [
  { id: 'u1', text: 'How do I **rotate** the logs\nevery night without losing the last one?' },
  { id: 'u2', text: '' },
  { id: 'u3', text: 'And `logrotate`?' },
]

let frames: FrameRequestCallback[] = []
function runFrames(): void {
  const due = frames
  frames = []
  for (const callback of due) callback(0)
}

let wrapper: VueWrapper | null = null
type RailProps = {
  questions: RailQuestion[]
  scroller: HTMLElement | null
  layout?: RailLayout
  onJump?: (id: string) => void
}
function draw(props: RailProps) {
  wrapper = mount(QuestionRail, { props, attachTo: document.body }) as VueWrapper
  return wrapper
}
const markers = () => wrapper!.findAll('[data-testid="question-marker"]')
const activeIds = () =>
  markers()
    .filter((m) => m.attributes('aria-current') === 'true')
    .map((m) => m.attributes('data-id'))

beforeEach(() => {
  frames = []
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback))
  vi.stubGlobal('cancelAnimationFrame', () => {})
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.unstubAllGlobals()
})

describe('question rail', () => {
  it('shows from two questions, one labelled marker per question in order', async () => {
    const view = draw({ questions: QUESTIONS.slice(0, 1), scroller: null })
    expect(view.find('[data-testid="question-rail"]').exists()).toBe(false)

    await view.setProps({ questions: QUESTIONS })
    const rail = view.find('[data-testid="question-rail"]')
    expect(rail.attributes('data-density')).toBe('normal')
    expect(markers().map((m) => [m.attributes('data-id'), m.attributes('aria-label')])).toEqual([
      ['u1', 'Question 1: How do I rotate the logs every ni...'],
      ['u2', 'Question 2'],
      ['u3', 'Question 3: And logrotate?'],
    ])

    const many = Array.from({ length: 41 }, (_, i) => ({ id: `q${i}`, text: `question ${i}` }))
    await view.setProps({ questions: many })
    expect(rail.attributes('data-density')).toBe('dense')
  })

  it('marks the question being read, measured once a frame after the transcript scrolls', async () => {
    const { el, scroll } = transcript({ u1: 0, a1: 80, u2: 300, a2: 400, u3: 900 })
    const view = draw({ questions: QUESTIONS, scroller: el })
    runFrames()
    await view.vm.$nextTick()
    expect(activeIds()).toEqual(['u1'])

    scroll(250)
    scroll(260)
    scroll(250)
    expect(frames).toHaveLength(1)
    await view.vm.$nextTick()
    expect(activeIds()).toEqual(['u1'])
    runFrames()
    await view.vm.$nextTick()
    expect(activeIds()).toEqual(['u2'])
    expect(markers().map((m) => m.attributes('data-active'))).toEqual(['false', 'true', 'false'])

    for (const [top, want] of [
      [800, 'u2'],
      [801, 'u3'],
      [0, 'u1'],
    ] as const) {
      scroll(top)
      runFrames()
      await view.vm.$nextTick()
      expect(activeIds(), `scrolled to ${top}`).toEqual([want])
    }

    scroll(2000)
    runFrames()
    await view.setProps({ questions: QUESTIONS.slice(0, 2) })
    expect(frames).toHaveLength(1)
    runFrames()
    await view.vm.$nextTick()
    expect(activeIds()).toEqual(['u2'])
  })

  it.each([
    ['smoothly', false, 'smooth'],
    ['at once when motion is reduced', true, 'auto'],
  ])('jumps to a question 16 px below the top of the transcript, %s', async (_name, reduced, behavior) => {
    vi.stubGlobal(
      'matchMedia',
      vi.fn((query: string) => ({ matches: reduced && query === '(prefers-reduced-motion: reduce)' })),
    )
    const { el, scroll, scrollTo } = transcript({ u1: 0, u2: 300, u3: 900 })
    const onJump = vi.fn()
    draw({ questions: QUESTIONS, scroller: el, onJump })
    scroll(50)

    await markers()[2].trigger('click')
    expect(scrollTo).toHaveBeenCalledWith({ top: 884, behavior })
    expect(onJump).toHaveBeenCalledWith('u3')
    expect(scrollTo.mock.invocationCallOrder[0]).toBeLessThan(onJump.mock.invocationCallOrder[0])
  })

  it.each([
    ['smoothly', false, true],
    ['at once when motion is reduced', true, false],
  ])('with the transcript drawn near the view only, finds and brings questions not drawn, %s', async (_n, reduced, smooth) => {
    vi.stubGlobal('matchMedia', vi.fn((query: string) => ({ matches: reduced && query.includes('reduced-motion') })))
    // Only u1 is drawn; the layout knows where every message sits.
    const { el, scroll } = transcript({ u1: 0 })
    const tops: Record<string, number> = { u1: 0, u2: 4000, u3: 90000 }
    const layout = { top: vi.fn((id: string) => tops[id] ?? null), bring: vi.fn() }
    const onJump = vi.fn()
    const view = draw({ questions: QUESTIONS, scroller: el, layout, onJump })
    scroll(3950)
    runFrames()
    await view.vm.$nextTick()
    expect(activeIds()).toEqual(['u2'])

    await markers()[2].trigger('click')
    expect(layout.bring).toHaveBeenCalledWith('u3', 16, smooth)
    expect(onJump).toHaveBeenCalledWith('u3')
    // A question the transcript no longer holds is not jumped to.
    delete tops.u1
    await markers()[0].trigger('click')
    expect(layout.bring).toHaveBeenCalledTimes(1)
  })


  it('draws only the markers near its own view, at their places among all of them', async () => {
    // 1,000 questions: dense, 7 px apart; the window is taken to be 768 px tall.
    vi.stubGlobal('innerHeight', 768)
    const many = Array.from({ length: 1000 }, (_, i) => ({ id: `q${i}`, text: `question ${i}` }))
    const view = draw({ questions: many, scroller: null })
    const rail = view.find('[data-testid="question-rail"]')
    expect(rail.attributes('data-count')).toBe('1000')
    expect(markers().map((m) => m.attributes('data-id'))).toEqual(many.slice(0, 130).map((q) => q.id))
    expect(markers()[1].attributes('style')).toContain('top: 7px')
    expect(markers()[1].attributes('aria-label')).toBe('Question 2: question 1')

    rail.element.scrollTop = 3500
    await rail.trigger('scroll')
    const ids = markers().map((m) => m.attributes('data-id'))
    expect(ids[0]).toBe('q480')
    expect(ids.at(-1)).toBe('q629')
    expect(markers()[20].attributes('style')).toContain('top: 3500px')
    expect(markers()[20].attributes('aria-label')).toBe('Question 501: question 500')
  })

  it('moves the focus along every marker with the arrow keys, Home and End, drawn or not', async () => {
    vi.stubGlobal('innerHeight', 768)
    const many = Array.from({ length: 1000 }, (_, i) => ({ id: `q${i}`, text: `question ${i}` }))
    const view = draw({ questions: many, scroller: null })
    const rail = view.find('[data-testid="question-rail"]')
    const focused = () => (document.activeElement as HTMLElement | null)?.dataset.id

    const press = async (key: string) => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }))
      await view.vm.$nextTick()
      await view.vm.$nextTick()
    }
    ;(markers()[0].element as HTMLElement).focus()
    await press('End')
    expect(focused()).toBe('q999')
    expect(rail.element.scrollTop).toBeGreaterThan(6000)
    await press('ArrowUp')
    expect(focused()).toBe('q998')
    await press('Home')
    expect(focused()).toBe('q0')
    expect(rail.element.scrollTop).toBe(0)
    await press('ArrowDown')
    expect(focused()).toBe('q1')
  })

  it('shows a preview beside a hovered or focused marker, and hides it when the rail scrolls', async () => {
    const view = draw({ questions: QUESTIONS, scroller: null })
    const tooltip = () => view.find('[data-testid="question-tooltip"]')
    const [first, second] = markers()
    first.element.getBoundingClientRect = () => rect(900, 300, 24, 10)
    second.element.getBoundingClientRect = () => rect(900, 5, 24, 10)

    await first.trigger('mouseenter')
    expect(tooltip().text()).toBe('How do I rotate the logs every ni...')
    expect(tooltip().attributes('style')).toContain('left: 662px')
    expect(tooltip().attributes('style')).toContain('top: 305px')
    await first.trigger('mouseleave')
    expect(tooltip().exists()).toBe(false)

    await second.trigger('focus')
    expect(tooltip().text()).toBe('Question 2')
    expect(tooltip().attributes('style')).toContain('top: 48px')
    await view.find('[data-testid="question-rail"]').trigger('scroll')
    expect(tooltip().exists()).toBe(false)
  })
})
