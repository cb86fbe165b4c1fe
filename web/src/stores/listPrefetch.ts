// The first page of the conversation list, asked for before the dashboard is shown (while the
// first-run screen waits for the gateway), so that the sidebar can draw as soon as the dashboard
// mounts. Nothing but types imported here: this module comes with the page's first script.
import type { ConversationPage } from '@/bridge'
import type { Invoke } from '@/bridge/typed'

// Rows enough for the sidebar's first screen in either grouping, with room to scroll.
export const FIRST_PAGE = 200

let prefetched: Promise<ConversationPage> | null = null
// The page asked for, once it is in (until it is taken).
let arrived: ConversationPage | null = null

export function prefetchFirstPage(invoke: Invoke): void {
  if (prefetched) return
  const asked = invoke('list_conversations_page', { limit: FIRST_PAGE })
  prefetched = asked
  asked.then(
    (page) => {
      if (prefetched === asked) arrived = page
    },
    // A failure is the loader's to see; it asks again.
    () => undefined,
  )
}

// The page asked for earlier, once; null when none was.
export function takeFirstPage(): Promise<ConversationPage> | null {
  const page = prefetched
  prefetched = null
  arrived = null
  return page
}

// The page asked for earlier when it has already arrived, without taking it; else null.
export function arrivedFirstPage(): ConversationPage | null {
  return arrived
}
