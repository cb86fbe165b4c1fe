// Which page of the dashboard is shown, and the sidebar's list choices every page shares.
// "chat" keeps the chat view in front; every other tab shows its page over it.
import { reactive, readonly } from 'vue'
import { pageRow, type SettingsPage, type Section, type Tab } from '@/pages'

export type { Section, SettingsPage, Tab } from '@/pages'

export type ChannelsSubtab = 'config' | 'pairings'

// The sidebar's list: which conversations it keeps, and how it groups them.
export type TaskFilter = 'active' | 'archived' | 'all'
export type TaskGroupBy = 'agent' | 'date'

const state = reactive({
  tab: 'chat' as Tab,
  settingsPage: 'profile' as SettingsPage,
  channelsSubtab: 'config' as ChannelsSubtab,
  taskFilter: 'active' as TaskFilter,
  taskGroupBy: 'agent' as TaskGroupBy,
  // The search overlay's query and whether it is open.
  taskQuery: '',
  taskSearchOpen: false,
})

export const navStore = readonly(state)

export function openSettings(page: SettingsPage): void {
  state.tab = 'settings'
  state.settingsPage = page
}

// Goes to a tab. The tabs that are pages of Settings open Settings on that page ("config" is
// its "provider" page, "settings" itself its "profile" page); any other tab is shown as it is.
export function openTab(tab: Tab): void {
  const page = pageRow(tab).settingsPage
  if (page) openSettings(page)
  else state.tab = tab
}

// The channel pairing requests waiting for approval: Settings, Channels, "Authorization".
export function openPairingRequests(): void {
  openSettings('channels')
  showChannelsSubtab('pairings')
}

export function showChannelsSubtab(subtab: ChannelsSubtab): void {
  state.channelsSubtab = subtab
}

export function setTaskFilter(filter: TaskFilter): void {
  state.taskFilter = filter
}

export function setTaskGroupBy(groupBy: TaskGroupBy): void {
  state.taskGroupBy = groupBy
}

// The search overlay starts with an empty query.
export function openSearch(): void {
  state.taskQuery = ''
  state.taskSearchOpen = true
}

export function setTaskQuery(query: string): void {
  state.taskQuery = query
}

// Closes the search overlay; `clearQuery` also empties its query.
export function closeSearch(clearQuery = false): void {
  state.taskSearchOpen = false
  if (clearQuery) state.taskQuery = ''
}

// The sidebar section a tab belongs to, as its row of the page table says.
export function sectionOf(tab: Tab): Section {
  return pageRow(tab).section
}

// Tests start from the state they need.
export function seedNavForTest(patch: Partial<typeof state>): void {
  Object.assign(state, patch)
}
