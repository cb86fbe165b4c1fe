import { describe, expect, it, vi } from 'vitest'
import { readMessage } from '@/markdown/messageReader'
import {
  RailPreviews,
  activeQuestion,
  railDensity,
  railKeyTarget,
  railRange,
  railScrollFor,
  tooltipPosition,
} from './questionRail'

vi.mock('@/markdown/messageReader', async (original) => {
  const real = await original<typeof import('@/markdown/messageReader')>()
  return { ...real, readMessage: vi.fn(real.readMessage) }
})

describe('question rail', () => {
  it.each([
    [2, 'normal'],
    [20, 'normal'],
    [21, 'compact'],
    [40, 'compact'],
    [41, 'dense'],
    [500, 'dense'],
  ])('%i markers are %s', (count, want) => {
    expect(railDensity(count)).toBe(want)
  })

  // The transcript starts 100 px down the window.
  it.each<[string, number, (number | null)[], number]>([
    ['nothing scrolled past: the first', 400, [150, 300, 500], 0],
    ['a quarter of a short transcript', 400, [50, 150, 199, 200], 2],
    ['at most 120 px down a tall one', 1000, [-400, 219, 221], 1],
    ['all above: the last', 600, [-900, -500, -20], 2],
    ['one not drawn is passed over', 400, [-100, null, 500], 0],
    ['none drawn: the first', 400, [null, null], 0],
    ['no questions', 400, [], -1],
  ])('active question: %s', (_name, height, tops, want) => {
    expect(activeQuestion(100, height, tops)).toBe(want)
  })

  const view = { width: 1200, height: 800 }
  const marker = (left: number, top: number) => ({ left, right: left + 24, top, bottom: top + 10 })
  it.each<[string, ReturnType<typeof marker>, { width: number; height: number }, { left: number; top: number }]>([
    ['left of the marker, level with it', marker(1100, 300), view, { left: 862, top: 305 }],
    ['kept 48 px from the top', marker(1100, 10), view, { left: 862, top: 48 }],
    ['kept 48 px from the bottom', marker(1100, 790), view, { left: 862, top: 752 }],
    ['right of a marker without room on its left', marker(40, 300), view, { left: 72, top: 305 }],
    ['kept 12 px from the right edge', marker(200, 300), { width: 400, height: 800 }, { left: 158, top: 305 }],
    ['never off the left edge', marker(100, 300), { width: 200, height: 800 }, { left: 0, top: 305 }],
  ])('tooltip: %s', (_name, rect, win, want) => {
    expect(tooltipPosition(rect, win)).toEqual(want)
  })


  // Markers 10 px apart, 5 drawn beyond the view on each side.
  it.each<[string, number, number, number, { start: number; end: number }]>([
    ['at the top: the view and the overscan below it', 1000, 0, 100, { start: 0, end: 15 }],
    ['part way down: overscan on both sides', 1000, 500, 100, { start: 45, end: 65 }],
    ['a marker cut by the view is drawn', 1000, 505, 100, { start: 45, end: 66 }],
    ['at the end: clamped to the markers', 1000, 9950, 100, { start: 990, end: 1000 }],
    ['fewer markers than the view holds: all', 3, 0, 100, { start: 0, end: 3 }],
    ['scrolled above the top (rubber band): as at the top', 1000, -40, 100, { start: 0, end: 15 }],
    ['no markers', 0, 0, 100, { start: 0, end: 0 }],
  ])('drawn markers: %s', (_name, count, scrollTop, height, want) => {
    expect(railRange(count, scrollTop, height, 10, 5)).toEqual(want)
  })

  // A view of 100 px at 200 px, markers 10 px apart.
  it.each<[string, number, number]>([
    ['in view: the view stays', 25, 200],
    ['the first whole in view: stays', 20, 200],
    ['the last whole in view: stays', 29, 200],
    ['above: its top at the view top', 5, 50],
    ['just below: its bottom at the view bottom', 30, 210],
    ['far below', 90, 810],
  ])('the rail brought to a marker: %s', (_name, index, want) => {
    expect(railScrollFor(index, 200, 100, 10)).toBe(want)
  })

  it.each<[string, number, number, number | null]>([
    ['ArrowDown', 3, 10, 4],
    ['ArrowDown', 9, 10, 9],
    ['ArrowUp', 3, 10, 2],
    ['ArrowUp', 0, 10, 0],
    ['Home', 7, 10, 0],
    ['End', 2, 10, 9],
    ['Tab', 2, 10, null],
    ['ArrowDown', 0, 0, null],
  ])('%s from marker %i of %i', (key, index, count, want) => {
    expect(railKeyTarget(key, index, count)).toBe(want)
  })

  it('reads a question once per text', () => {
    const read = vi.mocked(readMessage)
    read.mockClear()
    const cache = new RailPreviews()
    const long = `**Why** does the   build\nfail on ${'x'.repeat(40)}`
    expect(cache.previews([{ id: 'u1', text: long }, { id: 'u2', text: '' }])).toEqual([
      'Why does the build fail on xxxxxx...',
      '',
    ])
    expect(read).toHaveBeenCalledTimes(2)

    cache.previews([{ id: 'u1', text: long }, { id: 'u2', text: '' }, { id: 'u3', text: 'next' }])
    expect(read).toHaveBeenCalledTimes(3)
    expect(cache.previews([{ id: 'u1', text: 'edited' }, { id: 'u3', text: 'next' }])).toEqual(['edited', 'next'])
    expect(read).toHaveBeenCalledTimes(4)
    // u2 was forgotten when it left the list.
    cache.previews([{ id: 'u2', text: '' }])
    expect(read).toHaveBeenCalledTimes(5)
  })
})
