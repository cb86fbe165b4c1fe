// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest'
import { useStorageBackend } from '@/logic/storage'
import { DOCK_CLOSE_WIDTH, draggedDockWidth, loadDockWidth, saveDockWidth } from './dockLayout'

describe('the dock width', () => {
  let storage: Storage
  beforeEach(() => {
    storage = window.localStorage
    storage.clear()
    useStorageBackend(storage)
  })

  it.each([
    [undefined, 460],
    [500, 500],
    [100, 320],
    [9000, 620],
    ['wide', 460],
  ])('stored %s reads as %s', (stored, width) => {
    if (stored !== undefined) storage.setItem('vel.chat.layout', JSON.stringify({ workspaceWidth: stored }))
    expect(loadDockWidth()).toBe(width)
  })

  it('saving keeps the sidebar fields of the shared object', () => {
    storage.setItem('vel.chat.layout', JSON.stringify({ sidebarWidth: 300, taskFilter: 'all' }))
    saveDockWidth(480)
    expect(JSON.parse(storage.getItem('vel.chat.layout')!)).toEqual({ sidebarWidth: 300, taskFilter: 'all', workspaceWidth: 480 })
  })

  it.each([
    // start width, start x, x, result
    [460, 1000, 900, 560],
    [460, 1000, 700, 620],
    [460, 1000, 1100, 360],
    [460, 1000, 1300, 320],
    [460, 1000, 1000 + 460 - 67, 320],
    [460, 1000, 1000 + 460 - DOCK_CLOSE_WIDTH, 'close'],
    [320, 500, 900, 'close'],
  ])('from %s at %s dragged to %s: %s', (start, startX, x, expected) => {
    expect(draggedDockWidth(start, startX, x)).toBe(expected)
  })
})
