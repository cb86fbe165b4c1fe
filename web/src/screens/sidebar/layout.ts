// The sidebar's own settings in the stored layout object `vel.chat.layout`, which the chat view
// shares (it keeps the workspace width there): a write changes only the sidebar's fields.
import { readSidebarLayout, type SidebarLayout } from '../../logic/sidebar'
import { readStored, writeText } from '../../logic/storage'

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
