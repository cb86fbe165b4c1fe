// Which page of the dashboard is shown. "chat" keeps the chat view in front; every other tab
// shows its page over it.
import { reactive } from 'vue'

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

export const SETTINGS_TABS: readonly Tab[] = ['persona', 'models', 'status', 'logs', 'config', 'channels']

export const navStore = reactive({ tab: 'chat' as Tab })

export function openTab(tab: Tab): void {
  navStore.tab = tab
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
