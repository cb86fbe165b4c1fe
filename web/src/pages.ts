// The dashboard's pages, one row per tab. A row says which sidebar section lights up while the
// tab is shown, whether the tab is a page of Settings (it then opens Settings on that page), how
// the sidebar lists it, and where its page component is: loaded when first shown, so that every
// page is a chunk of its own and the first screen does not carry it. A tab without a page shows
// nothing yet. A new screen is a folder under screens/ and a row here. Every tab of the Settings
// section shows the settings layout, which picks its own page (settings/settingsPages.ts).
import { defineAsyncComponent, type Component } from 'vue'
import { CalendarClock, Puzzle, Sparkles, Store } from 'lucide-vue-next'
import type { TextKey } from '@/i18n'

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

// A page's component, loaded when first shown.
export type PageLoader = () => Promise<Component | { default: Component }>

export interface PageRow {
  section: Section
  // A section's own tab: the name its sidebar entry and its page region go by.
  label?: TextKey
  // Listed among the sidebar's sections, in the table's order, with this icon.
  icon?: Component
  // The Settings page this tab stands for.
  settingsPage?: SettingsPage
  // Shown, the tab shows that page whichever page of Settings was chosen last (the other tabs of
  // Settings show the chosen one).
  ownsPage?: true
  page?: PageLoader
}

// One loader, so that moving among the Settings tabs keeps the one layout on screen.
const settingsLayout: PageLoader = () => import('@/screens/settings/SettingsLayout.vue')

export const PAGES = {
  chat: { section: 'chat', label: 'nav.tasks' },
  settings: { section: 'settings', label: 'nav.settings', settingsPage: 'profile', page: settingsLayout },
  persona: { section: 'settings', settingsPage: 'persona', page: settingsLayout },
  models: { section: 'settings', settingsPage: 'models', ownsPage: true, page: settingsLayout },
  status: { section: 'settings', settingsPage: 'status', ownsPage: true, page: settingsLayout },
  logs: { section: 'settings', settingsPage: 'logs', ownsPage: true, page: settingsLayout },
  // The configuration tab opens the model providers.
  config: { section: 'settings', settingsPage: 'provider', ownsPage: true, page: settingsLayout },
  channels: { section: 'settings', settingsPage: 'channels', page: settingsLayout },
  agents: { section: 'chat', page: () => import('@/screens/agents/AgentsPage.vue') },
  skills: { section: 'skills', label: 'nav.skills', icon: Sparkles, page: () => import('@/screens/skills/SkillsPage.vue') },
  plugins: { section: 'plugins', label: 'nav.plugins', icon: Puzzle, page: () => import('@/screens/plugins/PluginsPage.vue') },
  cron: { section: 'cron', label: 'nav.cron', icon: CalendarClock, page: () => import('@/screens/automation/AutomationPage.vue') },
  marketplace: {
    section: 'marketplace',
    label: 'nav.marketplace',
    icon: Store,
    page: () => import('@/screens/marketplace/MarketplacePage.vue'),
  },
  knowledge: { section: 'chat', page: () => import('@/screens/knowledge/KnowledgePage.vue') },
} satisfies Record<string, PageRow>

export type Tab = keyof typeof PAGES

export const TABS = Object.keys(PAGES) as Tab[]

export function pageRow(tab: Tab): PageRow {
  return PAGES[tab]
}

// The sidebar's section entries: the rows with an icon, in the table's order.
export const SIDEBAR_SECTIONS = TABS.flatMap((tab) => {
  const { label, icon } = pageRow(tab)
  return label && icon ? [{ tab, label, icon }] : []
})

// The name of the section a tab belongs to, for its page region.
export function sectionLabel(tab: Tab): TextKey {
  return pageRow(pageRow(tab).section).label ?? 'nav.tasks'
}

const components = new Map<PageLoader, Component>()

// The component of a loader, made once: rows that share a loader share the component, and Vue
// keeps it mounted when the shown row changes to another of them.
export function lazyPage(load: PageLoader): Component {
  let component = components.get(load)
  if (!component) {
    component = defineAsyncComponent(load)
    components.set(load, component)
  }
  return component
}

// The tab's page, or none while the tab has no page yet.
export function pageComponent(tab: Tab): Component | null {
  const row = pageRow(tab)
  return row.page ? lazyPage(row.page) : null
}
