// The transcript drawn near the view only: heights measured once drawn and estimated before,
// the reading position kept through pages put in front and bubbles that change size, and jumps.
import { describe, expect, it } from 'vitest'
import { FIRST_ESTIMATE_PX, TranscriptLayout, covers, type Anchor } from './windowing'

const ids = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix}${i}`)

// A layout of `list` whose bubbles listed in `heights` were measured.
function layoutOf(list: string[], heights: Record<string, number> = {}): TranscriptLayout {
  const layout = new TranscriptLayout()
  layout.setIds(list)
  for (const [id, h] of Object.entries(heights)) layout.measure(id, h)
  return layout
}

const VIEW = 600
const MARGIN = 600

// Draws what a view from `top` needs and measures it at its real height, as the page's observer
// does, until nothing drawn changes size; returns the view's top that keeps `anchor`.
function drawAround(layout: TranscriptLayout, anchor: Anchor, real: (id: string) => number): number {
  for (let pass = 0; pass < 20; pass++) {
    const top = layout.topFor(anchor)!
    const { start, end } = layout.range(top, VIEW, MARGIN)
    let changed = false
    for (let i = start; i < end; i++) changed = layout.measure(layout.idAt(i)!, real(layout.idAt(i)!)) || changed
    if (!changed) return top
  }
  throw new Error('the layout did not settle')
}

// Where the anchor's bubble shows on screen: its top less the view's top.
const onScreen = (layout: TranscriptLayout, id: string, viewTop: number) => layout.topOf(id)! - viewTop

describe('heights', () => {
  it('estimates bubbles not drawn yet by the mean of those measured', () => {
    const layout = layoutOf(ids('m', 4))
    expect(layout.estimate).toBe(FIRST_ESTIMATE_PX)
    expect(layout.total).toBe(4 * FIRST_ESTIMATE_PX)
    layout.measure('m0', 100)
    layout.measure('m1', 300)
    expect(layout.estimate).toBe(200)
    expect([layout.topAt(1), layout.topAt(2), layout.topAt(3), layout.total]).toEqual([100, 400, 600, 800])
    // Measured again (the bubble changed): the new height counts, once.
    layout.measure('m1', 100)
    expect(layout.estimate).toBe(100)
    expect(layout.total).toBe(400)
  })

  it('forgets the heights of bubbles that left, and ignores ones it does not hold', () => {
    const layout = layoutOf(['a', 'b'], { a: 50, b: 150 })
    expect(layout.measure('zz', 10)).toBe(false)
    layout.setIds(['b', 'c'])
    expect(layout.isMeasured('a')).toBe(false)
    expect(layout.estimate).toBe(150)
    expect(layout.total).toBe(300)
    layout.setIds([])
    expect([layout.total, layout.indexAt(0), layout.anchorAt(0)]).toEqual([0, -1, null])
  })

  it.each([
    // y → the bubble that holds it (heights 100, 50, 200)
    [-10, 0],
    [0, 0],
    [99.5, 0],
    [100, 1],
    [149, 1],
    [150, 2],
    [349, 2],
    [5000, 2],
  ])('position %d lies in bubble %d', (y, want) => {
    expect(layoutOf(['a', 'b', 'c'], { a: 100, b: 50, c: 200 }).indexAt(y)).toBe(want)
  })

  it.each([
    // view top, view height, margin → bubbles drawn (twenty bubbles of 100 px)
    [0, 600, 0, 0, 7],
    [0, 600, 300, 0, 10],
    [1000, 600, 300, 7, 20],
    [1450, 600, 0, 14, 20],
    [550, 100, 0, 5, 7],
  ])('a view from %d of %d px with %d px around draws bubbles %d to %d', (top, height, margin, start, end) => {
    const layout = layoutOf(ids('m', 20), Object.fromEntries(ids('m', 20).map((id) => [id, 100])))
    expect(layout.range(top, height, margin)).toEqual({ start, end })
  })

  it.each([
    // drawn, view top → still serves it (twenty bubbles of 100 px, view 600, margin 400)
    [{ start: 4, end: 14 }, 600, true],
    [{ start: 4, end: 14 }, 500, false], // 200 px above the view are needed, 100 are drawn
    [{ start: 4, end: 14 }, 700, false], // and below it
    [{ start: 0, end: 9 }, 0, true],
    [{ start: 13, end: 20 }, 1500, true], // the end of the transcript
    [{ start: 0, end: 0 }, 0, false],
  ])('drawn %o serves a view from %d: %s', (drawn, top, want) => {
    const layout = layoutOf(ids('m', 20), Object.fromEntries(ids('m', 20).map((id) => [id, 100])))
    expect(covers(layout, drawn, top, 600, 400)).toBe(want)
  })
})

describe('the reading position', () => {
  // Ten bubbles of the newest page drawn at 100 px each; the reader is 30 px into m5.
  const newest = ids('m', 10)
  const measuredNewest = Object.fromEntries(newest.map((id) => [id, 100]))

  it.each([
    // in front: ids, their real heights; → the view's top before and after every bubble drawn
    ['a page of 50 estimated, drawn at their estimate', ids('p', 50), () => 100],
    ['a page of 50 taller than estimated', ids('p', 50), () => 260],
    ['a page of 50 of mixed heights', ids('p', 50), (id: string) => 40 + (Number(id.slice(1)) % 7) * 90],
    ['two pages in turn', ids('q', 100), (id: string) => (id.endsWith('3') ? 900 : 70)],
    ['an empty page', [], () => 100],
  ])('%s: the same message stays where the reader saw it', (_name, front, real) => {
    const layout = layoutOf(newest, measuredNewest)
    const anchor = layout.anchorAt(530)!
    expect(anchor).toEqual({ id: 'm5', offset: 30 })
    layout.setIds([...front, ...newest])
    // Before the page is drawn its bubbles count at the estimate.
    expect(layout.topFor(anchor)).toBe(front.length * 100 + 530)
    const top = drawAround(layout, anchor, (id) => (id.startsWith('m') ? 100 : real(id)))
    expect(onScreen(layout, 'm5', top)).toBe(-30)
    expect(layout.anchorAt(top)).toEqual(anchor)
  })

  it.each([
    // bubble that changes, its new height → how far the view's top moves
    ['a bubble above the view grows', 'm2', 340, 240],
    ['a bubble above the view shrinks', 'm2', 40, -60],
    ['the bubble at the view top grows (its top stays)', 'm5', 400, 0],
    ['a bubble below the view grows', 'm8', 500, 0],
  ])('%s while out of view: drawn again, it moves the view by what it grew above it', (_name, id, height, moved) => {
    const layout = layoutOf(newest, measuredNewest)
    const anchor = layout.anchorAt(530)!
    layout.measure(id, height)
    expect(layout.topFor(anchor)! - 530).toBe(moved)
    expect(onScreen(layout, 'm5', layout.topFor(anchor)!)).toBe(-30)
  })

  it('a page put in front while a bubble of it changes, then another page: the reader stays', () => {
    const layout = layoutOf(newest, measuredNewest)
    const anchor = layout.anchorAt(250)!
    layout.setIds([...ids('p', 50), ...newest])
    let top = drawAround(layout, anchor, (id) => (id.startsWith('p') ? 180 : 100))
    layout.measure('p49', 900)
    layout.setIds([...ids('q', 50), ...ids('p', 50), ...newest])
    top = drawAround(layout, anchor, (id) => (id.startsWith('q') ? 55 : id === 'p49' ? 900 : id.startsWith('p') ? 180 : 100))
    expect(onScreen(layout, 'm2', top)).toBe(-50)
  })

  it.each([
    // the message jumped to, the real heights → it sits 16 px below the view's top, drawn
    ['the first message', 'm0', () => 75],
    ['one in the middle, bubbles above taller than estimated', 'm2500', (id: string) => (Number(id.slice(1)) < 2500 ? 400 : 90)],
    ['one in the middle, of mixed heights', 'm1234', (id: string) => 30 + (Number(id.slice(1)) % 11) * 60],
    ['the last message', 'm4999', () => 200],
  ])('a jump to %s draws it 16 px below the view top', (_name, target, real) => {
    const all = ids('m', 5000)
    const layout = layoutOf(all, Object.fromEntries(all.slice(4990).map((id) => [id, 100])))
    const anchor = { id: target, offset: -16 }
    const top = drawAround(layout, anchor, real)
    const { start, end } = layout.range(top, VIEW, MARGIN)
    expect(layout.indexOf(target)).toBeGreaterThanOrEqual(start)
    expect(layout.indexOf(target)).toBeLessThan(end)
    expect(onScreen(layout, target, top)).toBe(16)
    // At most a few screens of bubbles are drawn, however long the transcript.
    expect(end - start).toBeLessThan(60)
  })
})
