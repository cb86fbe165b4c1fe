// @vitest-environment happy-dom
// The settings layout over the navigation store: the item chosen moves the store, the current
// item is marked, and the page shown is the chosen page's component with the page test id.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'

const standIn = (text: string) => ({
  __esModule: true,
  default: defineComponent({ name: 'PageStandIn', setup: () => () => h('div', { class: 'stand-in' }, text) }),
})
vi.mock('@/screens/configFile/ConfigFilePage.vue', () => standIn('config file'))
vi.mock('@/screens/providers/ProvidersPage.vue', () => standIn('providers'))
vi.mock('@/screens/models/ModelsPage.vue', () => standIn('models'))
vi.mock('@/screens/account/AccountPage.vue', () => standIn('account'))
vi.mock('@/screens/logs/LogsPage.vue', () => standIn('logs'))
vi.mock('@/screens/status/StatusPage.vue', () => standIn('status'))
vi.mock('@/screens/gateway/GatewayPage.vue', () => standIn('gateway'))
vi.mock('@/screens/channels/ChannelsPage.vue', () => standIn('channels'))
vi.mock('@/screens/agents/AgentsPage.vue', () => standIn('persona'))

import { navStore, seedNavForTest, type SettingsPage, type Tab } from '@/stores/nav'
import SettingsLayout from './SettingsLayout.vue'

let wrapper: VueWrapper | null = null

beforeEach(() => seedNavForTest({ tab: 'settings', settingsPage: 'profile' }))
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

function show(tab: Tab, settingsPage: SettingsPage): VueWrapper {
  seedNavForTest({ tab, settingsPage })
  wrapper = mount(SettingsLayout, { attachTo: document.body })
  return wrapper
}

const current = (w: VueWrapper) => w.findAll('[aria-current]').map((e) => [e.attributes('data-testid'), e.attributes('aria-current')])
const shown = (w: VueWrapper) => w.findAll('[data-testid^="settings-page-"]').map((e) => e.attributes('data-testid'))

describe('the navigation', () => {
  it('is labelled Settings and lists the eleven pages under their groups', () => {
    const w = show('settings', 'profile')
    const nav = w.get('[data-testid="settings-nav"]')
    expect(nav.element.tagName).toBe('NAV')
    expect(nav.attributes('aria-label')).toBe('Settings')
    expect(nav.findAll('[role="group"]').map((g) => document.getElementById(g.attributes('aria-labelledby')!)?.textContent)).toEqual([
      'Account',
      'System',
      'Configuration',
      'Advanced',
    ])
    expect(nav.findAll('button').length).toBe(11)
  })

  it.each<[Tab, SettingsPage, SettingsPage]>([
    ['settings', 'budget', 'budget'],
    ['config', 'budget', 'provider'],
    ['logs', 'profile', 'logs'],
    ['persona', 'persona', 'persona'],
  ])('tab %s with page %s marks %s, and only it, as the current page', async (tab, chosen, page) => {
    const w = show(tab, chosen)
    await flushPromises()
    expect(current(w)).toEqual([[`settings-nav-${page}`, 'page']])
    expect(w.get(`[data-testid="settings-nav-${page}"]`).classes()).toContain('settings__item--current')
    expect(shown(w)).toEqual([`settings-page-${page}`])
  })

  it.each<[Tab, SettingsPage]>([
    ['models', 'gateway'],
    ['config', 'provider'],
    ['settings', 'channels'],
  ])('from tab %s, choosing %s opens it under the settings tab', async (tab, page) => {
    const w = show(tab, 'profile')
    await w.get(`[data-testid="settings-nav-${page}"]`).trigger('click')
    await flushPromises()
    expect([navStore.tab, navStore.settingsPage]).toEqual(['settings', page])
    expect(current(w)).toEqual([[`settings-nav-${page}`, 'page']])
    expect(shown(w)).toEqual([`settings-page-${page}`])
  })
})

describe('the page', () => {
  it('a built page is loaded and carries the page test id; leaving it shows the next page', async () => {
    const w = show('settings', 'configFile')
    await flushPromises()
    const page = w.get('[data-testid="settings-page-configFile"]')
    expect(page.classes()).toContain('stand-in')
    expect(page.text()).toBe('config file')

    await w.get('[data-testid="settings-nav-gateway"]').trigger('click')
    await flushPromises()
    expect(shown(w)).toEqual(['settings-page-gateway'])
    expect(w.findAll('.stand-in').map((e) => e.text())).toEqual(['gateway'])
  })

  it('profile, preferences and budget are one page, kept mounted while the choice moves among them', async () => {
    const w = show('settings', 'profile')
    await flushPromises()
    const page = w.get('[data-testid="settings-page-profile"]').element
    expect(page.textContent).toBe('account')
    await w.get('[data-testid="settings-nav-budget"]').trigger('click')
    await flushPromises()
    expect(w.get('[data-testid="settings-page-budget"]').element).toBe(page)
  })
})
