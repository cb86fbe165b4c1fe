// Which page of the dashboard is shown, and the sidebar's list choices every page shares.
// "chat" keeps the chat view in front; every other tab shows its page over it.
import { reactive } from 'vue'
import type { TaskFilter, TaskGroupBy } from '@/screens/sidebar/rules'

export type Tab =
  | 'chat'
  | 'settings'
  | 'persona'
  | 'models'
  | 'status'
  | 'logs'
  | 'config'
  | 'channels'
  | 'agents'
  | 'marketplace'
  | 'skills'
  | 'plugins'
  | 'cron'
  | 'knowledge'

export type Section = 'chat' | 'settings' | 'skills' | 'plugins' | 'cron' | 'marketplace'

export type SettingsPage =
  | 'profile'
  | 'preferences'
  | 'budget'
  | 'persona'
  | 'status'
  | 'gateway'
  | 'provider'
  | 'configFile'
  | 'models'
  | 'channels'
  | 'logs'

export type ChannelsSubtab = 'config' | 'pairings'

export const SETTINGS_TABS: readonly Tab[] = ['persona', 'models', 'status', 'logs', 'config', 'channels']

export const navStore = reactive({
  tab: 'chat' as Tab,
  settingsPage: 'profile' as SettingsPage,
  channelsSubtab: 'config' as ChannelsSubtab,
  taskFilter: 'active' as TaskFilter,
  taskGroupBy: 'agent' as TaskGroupBy,
  // The search overlay's query and whether it is open.
  taskQuery: '',
  taskSearchOpen: false,
})

export function openSettings(page: SettingsPage): void {
  navStore.tab = 'settings'
  navStore.settingsPage = page
}

// Goes to a tab. The tabs that are pages of Settings open Settings on that page ("config" is
// its "provider" page, "settings" itself its "profile" page); any other tab is shown as it is.
export function openTab(tab: Tab): void {
  switch (tab) {
    case 'channels':
    case 'persona':
    case 'models':
    case 'status':
    case 'logs':
      openSettings(tab)
      return
    case 'config':
      openSettings('provider')
      return
    case 'settings':
      openSettings('profile')
      return
    default:
      navStore.tab = tab
  }
}

// The channel pairing requests waiting for approval: Settings, Channels, "Authorization".
export function openPairingRequests(): void {
  openSettings('channels')
  navStore.channelsSubtab = 'pairings'
}

// The search overlay starts with an empty query.
export function openSearch(): void {
  navStore.taskQuery = ''
  navStore.taskSearchOpen = true
}

// The navigation section a tab belongs to: the settings tabs are "settings"; chat, skills,
// plugins, cron, marketplace and settings are their own; anything else sits under "chat".
export function sectionOf(tab: Tab): Section {
  if (SETTINGS_TABS.includes(tab)) return 'settings'
  switch (tab) {
    case 'chat':
    case 'skills':
    case 'plugins':
    case 'cron':
    case 'marketplace':
    case 'settings':
      return tab
    default:
      return 'chat'
  }
}
