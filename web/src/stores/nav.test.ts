// Where a tab name leads: the Settings pages open Settings on their page, any other tab is shown.
import { beforeEach, expect, it } from 'vitest'
import { navStore, openPairingRequests, openTab, sectionOf, seedNavForTest, type Tab } from './nav'

beforeEach(() => seedNavForTest({ tab: 'chat', settingsPage: 'profile', channelsSubtab: 'config' }))

it.each<[Tab, Tab, string, string]>([
  ['channels', 'settings', 'channels', 'settings'],
  ['persona', 'settings', 'persona', 'settings'],
  ['models', 'settings', 'models', 'settings'],
  ['status', 'settings', 'status', 'settings'],
  ['logs', 'settings', 'logs', 'settings'],
  ['config', 'settings', 'provider', 'settings'],
  ['settings', 'settings', 'profile', 'settings'],
  ['cron', 'cron', 'logs', 'cron'],
  ['agents', 'agents', 'logs', 'chat'],
  ['knowledge', 'knowledge', 'logs', 'chat'],
])('%s: tab %s, settings page %s, section %s', (name, tab, page, section) => {
  seedNavForTest({ settingsPage: 'logs' }) // left alone by a tab that is not a Settings page
  openTab(name)
  expect([navStore.tab, navStore.settingsPage, sectionOf(navStore.tab)]).toEqual([tab, page, section])
})

it('the pairing requests are on the Authorization tab of the Channels page', () => {
  openPairingRequests()
  expect([navStore.tab, navStore.settingsPage, navStore.channelsSubtab]).toEqual(['settings', 'channels', 'pairings'])
})
