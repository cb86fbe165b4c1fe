// The first page of the conversation list, asked for before the dashboard is shown (while the
// first-run screen waits for the gateway), so that the sidebar can draw as soon as the dashboard
// mounts. Nothing but types imported here: this module comes with the page's first script.
import type { ConversationPage } from '@/bridge'
import type { Invoke } from '@/bridge/typed'

// Rows enough for the sidebar's first screen in either grouping, with room to scroll.
export const FIRST_PAGE = 200

let prefetched: Promise<ConversationPage> | null = null

export function prefetchFirstPage(invoke: Invoke): void {
  if (prefetched) return
  prefetched = invoke('list_conversations_page', { limit: FIRST_PAGE })
  // A failure is the loader's to see; it asks again.
  prefetched.catch(() => undefined)
}

// The page asked for earlier, once; null when none was.
export function takeFirstPage(): Promise<ConversationPage> | null {
  const page = prefetched
  prefetched = null
  return page
}
