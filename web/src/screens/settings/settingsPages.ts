// The pages of Settings, one row per page in the navigation's order: its group, its name in the
// navigation, and where its component is (loaded when first shown, as in the page table). A page
// without a component shows an empty card until it is built. A new Settings page is a folder
// under screens/ and a `page` here.
import type { Component } from 'vue'
import type { TextKey } from '@/i18n'
import { lazyPage, pageRow, type PageLoader, type SettingsPage, type Tab } from '@/pages'

export type SettingsGroup = 'account' | 'system' | 'config' | 'advanced'

export interface SettingsRow {
  group: SettingsGroup
  label: TextKey
  page?: PageLoader
}

const GROUP_LABELS: Record<SettingsGroup, TextKey> = {
  account: 'settings.groupAccount',
  system: 'settings.groupSystem',
  config: 'settings.groupConfig',
  advanced: 'settings.groupAdvanced',
}

// Profile, Preferences and Budget are the three sections of one page, kept while the choice
// moves between them.
const accountPage: PageLoader = () => import('@/screens/account/AccountPage.vue')

export const SETTINGS_PAGES = {
  profile: { group: 'account', label: 'settings.navProfile', page: accountPage },
  preferences: { group: 'account', label: 'settings.navPreferences', page: accountPage },
  persona: { group: 'account', label: 'settings.navPersona', page: () => import('@/screens/agents/AgentsPage.vue') },
  budget: { group: 'account', label: 'settings.navBudget', page: accountPage },
  status: { group: 'system', label: 'settings.navStatus', page: () => import('@/screens/status/StatusPage.vue') },
  gateway: { group: 'config', label: 'settings.navGateway', page: () => import('@/screens/gateway/GatewayPage.vue') },
  provider: {
    group: 'config',
    label: 'settings.navProvider',
    page: () => import('@/screens/providers/ProvidersPage.vue'),
  },
  configFile: {
    group: 'config',
    label: 'settings.navConfigFile',
    page: () => import('@/screens/configFile/ConfigFilePage.vue'),
  },
  models: { group: 'advanced', label: 'settings.navModels', page: () => import('@/screens/models/ModelsPage.vue') },
  channels: {
    group: 'advanced',
    label: 'settings.navChannels',
    page: () => import('@/screens/channels/ChannelsPage.vue'),
  },
  logs: { group: 'advanced', label: 'settings.navLogs', page: () => import('@/screens/logs/LogsPage.vue') },
} satisfies Record<SettingsPage, SettingsRow>

export const SETTINGS_PAGE_IDS = Object.keys(SETTINGS_PAGES) as SettingsPage[]

export function settingsRow(page: SettingsPage): SettingsRow {
  return SETTINGS_PAGES[page]
}

export interface SettingsNavGroup {
  group: SettingsGroup
  label: TextKey
  pages: SettingsPage[]
}

// The navigation: the groups in the order their first page comes, each with its pages.
export const SETTINGS_NAV: SettingsNavGroup[] = SETTINGS_PAGE_IDS.reduce<SettingsNavGroup[]>((groups, page) => {
  const { group } = settingsRow(page)
  const last = groups[groups.length - 1]
  if (last?.group === group) last.pages.push(page)
  else groups.push({ group, label: GROUP_LABELS[group], pages: [page] })
  return groups
}, [])

// The page Settings shows for a tab: the tab's own page when its row of the page table owns it
// (status, logs, models; the configuration tab's providers), else the chosen page.
export function shownSettingsPage(tab: Tab, settingsPage: SettingsPage): SettingsPage {
  const row = pageRow(tab)
  return row.ownsPage && row.settingsPage ? row.settingsPage : settingsPage
}

// The page's component, or none while the page is not built.
export function settingsPageComponent(page: SettingsPage): Component | null {
  const load = settingsRow(page).page
  return load ? lazyPage(load) : null
}
