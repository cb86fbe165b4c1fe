import { describe, expect, it } from 'vitest'
import { readSidebarLayout } from './layout'

describe('the stored layout', () => {
  it('stored layout: values kept only when valid, the width clamped', () => {
    expect(readSidebarLayout({ sidebarWidth: 500, sidebarCollapsed: true, taskFilter: 'archived', taskGroupBy: 'date' })).toEqual({
      sidebarWidth: 380,
      sidebarCollapsed: true,
      taskFilter: 'archived',
      taskGroupBy: 'date',
    })
    expect(readSidebarLayout({ sidebarWidth: 'wide', sidebarCollapsed: 'yes', taskFilter: 'running', taskGroupBy: 'x' })).toEqual({
      sidebarWidth: 260,
      sidebarCollapsed: false,
      taskFilter: 'active',
      taskGroupBy: 'agent',
    })
    expect(readSidebarLayout(null).sidebarWidth).toBe(260)
    expect(readSidebarLayout({ sidebarWidth: 12 }).sidebarWidth).toBe(180)
  })
})
