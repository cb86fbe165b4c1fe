// The sidebar's own settings in the stored layout object `vel.chat.layout`, which the chat view
// shares (it keeps the workspace width there): a write changes only the sidebar's fields.
import { readStored, writeText } from '@/logic/storage'
import type { TaskFilter, TaskGroupBy } from './rules'

export interface SidebarLayout {
  sidebarWidth: number
  sidebarCollapsed: boolean
  taskFilter: TaskFilter
  taskGroupBy: TaskGroupBy
}

export const SIDEBAR_LAYOUT_DEFAULTS: SidebarLayout = {
  sidebarWidth: 260,
  sidebarCollapsed: false,
  taskFilter: 'active',
  taskGroupBy: 'agent',
}

export const clampSidebarWidth = (w: number) => Math.min(380, Math.max(180, Math.round(w)))

// The sidebar's fields of the stored layout object; anything unreadable gives the default.
export function readSidebarLayout(stored: unknown): SidebarLayout {
  const o = stored && typeof stored === 'object' ? (stored as Record<string, unknown>) : {}
  const width = typeof o.sidebarWidth === 'number' && Number.isFinite(o.sidebarWidth) ? clampSidebarWidth(o.sidebarWidth) : 260
  return {
    sidebarWidth: width,
    sidebarCollapsed: o.sidebarCollapsed === true,
    taskFilter: o.taskFilter === 'archived' || o.taskFilter === 'all' || o.taskFilter === 'active' ? o.taskFilter : 'active',
    taskGroupBy: o.taskGroupBy === 'date' || o.taskGroupBy === 'agent' ? o.taskGroupBy : 'agent',
  }
}

export const LAYOUT_KEY = 'chat.layout'

// The stored layout object; {} when absent or unreadable.
export function storedLayoutObject(): Record<string, unknown> {
  const value = readStored<unknown>(LAYOUT_KEY, (text) => JSON.parse(text), null)
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {}
}

export function loadSidebarLayout(): SidebarLayout {
  return readSidebarLayout(storedLayoutObject())
}

// Rewrites the object with `fields`, keeping every other field as stored now.
export function saveLayoutFields(fields: object): void {
  writeText(LAYOUT_KEY, JSON.stringify({ ...storedLayoutObject(), ...fields }))
}

export function saveSidebarLayout(layout: SidebarLayout): void {
  saveLayoutFields(layout)
}
