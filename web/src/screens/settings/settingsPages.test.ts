// The Settings pages: the navigation's groups and order, and which page a tab shows.
import { describe, expect, it } from 'vitest'
import { en } from '@/i18n/en'
import type { SettingsPage, Tab } from '@/pages'
import { SETTINGS_NAV, SETTINGS_PAGE_IDS, settingsPageComponent, settingsRow, shownSettingsPage } from './settingsPages'

describe('the Settings navigation', () => {
  it('has eleven pages in four groups, in this order, each with its own name', () => {
    const nav = SETTINGS_NAV.map((g) => [en[g.label], g.pages.map((page) => [page, en[settingsRow(page).label]])])
    expect(nav).toEqual([
      [
        'Account',
        [
          ['profile', 'Profile'],
          ['preferences', 'Preferences'],
          ['persona', 'Persona'],
          ['budget', 'Budget'],
        ],
      ],
      ['System', [['status', 'Status']]],
      [
        'Configuration',
        [
          ['gateway', 'Gateway'],
          ['provider', 'Providers'],
          ['configFile', 'Config file'],
        ],
      ],
      [
        'Advanced',
        [
          ['models', 'Models'],
          ['channels', 'Channels'],
          ['logs', 'Logs'],
        ],
      ],
    ])
  })
})

describe('the page shown', () => {
  it.each<[Tab, SettingsPage, SettingsPage]>([
    ['status', 'budget', 'status'],
    ['logs', 'budget', 'logs'],
    ['models', 'budget', 'models'],
    ['config', 'budget', 'provider'],
    ['settings', 'budget', 'budget'],
    ['settings', 'profile', 'profile'],
    ['persona', 'gateway', 'gateway'],
    ['channels', 'configFile', 'configFile'],
  ])('tab %s with the chosen page %s shows %s', (tab, chosen, shown) => {
    expect(shownSettingsPage(tab, chosen)).toBe(shown)
  })
})

describe('the page components', () => {
  it('every page is built, and its component is made once', () => {
    for (const page of SETTINGS_PAGE_IDS) expect(settingsPageComponent(page), page).not.toBeNull()
    const configFile = settingsPageComponent('configFile')
    expect(configFile).not.toBeNull()
    expect(settingsPageComponent('configFile')).toBe(configFile)
  })

  it('the three account pages share one component', () => {
    const profile = settingsPageComponent('profile')
    expect(profile).not.toBeNull()
    expect(settingsPageComponent('preferences')).toBe(profile)
    expect(settingsPageComponent('budget')).toBe(profile)
  })
})
