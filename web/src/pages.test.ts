// The page table: what the sidebar and the page region read from it.
import { describe, expect, it, vi } from 'vitest'
import { PAGES, SIDEBAR_SECTIONS, TABS, pageComponent, pageRow, sectionLabel, type Tab } from './pages'
import AgentsPage from '@/screens/agents/AgentsPage.vue'
import AutomationPage from '@/screens/automation/AutomationPage.vue'
import MarketplacePage from '@/screens/marketplace/MarketplacePage.vue'
import PluginsPage from '@/screens/plugins/PluginsPage.vue'
import SettingsLayout from '@/screens/settings/SettingsLayout.vue'
import SkillsPage from '@/screens/skills/SkillsPage.vue'

// The pages reach the shell only when shown.
vi.mock('@/bridge', () => ({ invoke: vi.fn() }))

describe('the page table', () => {
  it('lists the sidebar sections in the sidebar order, each its own section', () => {
    expect(SIDEBAR_SECTIONS.map((s) => [s.tab, s.label])).toEqual([
      ['skills', 'nav.skills'],
      ['plugins', 'nav.plugins'],
      ['cron', 'nav.cron'],
      ['marketplace', 'nav.marketplace'],
    ])
    for (const s of SIDEBAR_SECTIONS) expect(pageRow(s.tab).section).toBe(s.tab)
  })

  it('every tab belongs to a section that is a tab with a name', () => {
    for (const tab of TABS) {
      const section = pageRow(tab).section
      expect(TABS, tab).toContain(section)
      expect(pageRow(section).label, tab).toBeTruthy()
    }
  })

  it.each<[Tab, string]>([
    ['chat', 'nav.tasks'],
    ['knowledge', 'nav.tasks'],
    ['models', 'nav.settings'],
    ['cron', 'nav.cron'],
  ])('the page region of %s is named %s', (tab, label) => {
    expect(sectionLabel(tab)).toBe(label)
  })

  it('a tab without a page has no component; a page is made once', () => {
    expect(pageComponent('chat')).toBeNull()
    const knowledge = pageComponent('knowledge')
    expect(knowledge).not.toBeNull()
    expect(pageComponent('knowledge')).toBe(knowledge)
    expect(Object.keys(PAGES)).toEqual(TABS)
  })

  it.each<[Tab, unknown]>([
    ['skills', SkillsPage],
    ['plugins', PluginsPage],
    ['cron', AutomationPage],
    ['agents', AgentsPage],
    ['marketplace', MarketplacePage],
  ])('the %s tab loads its own page', async (tab, page) => {
    const loaded = await pageRow(tab).page!()
    expect('default' in loaded ? loaded.default : loaded).toBe(page)
  })

  it('every tab of the Settings section shows the one settings layout', async () => {
    const settingsTabs = TABS.filter((tab) => pageRow(tab).section === 'settings')
    expect(settingsTabs).toEqual(['settings', 'persona', 'models', 'status', 'logs', 'config', 'channels'])
    const layout = pageComponent('settings')
    for (const tab of settingsTabs) expect(pageComponent(tab), tab).toBe(layout)
    const loaded = await pageRow('config').page!()
    expect('default' in loaded ? loaded.default : loaded).toBe(SettingsLayout)
  })
})
