// @vitest-environment happy-dom
// The dashboard's page region with the real sidebar: its Settings entry opens the settings
// layout on the profile page, and moving among the Settings tabs keeps that layout on screen.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'

vi.mock('@/boot', () => ({ reportFirstScreen: vi.fn() }))
vi.mock('@/screens/sidebar/dashboardFeeds', () => ({ useSidebarFeeds: vi.fn() }))

import { useStorageBackend } from '@/logic/storage'
import { prefetchFirstPage, takeFirstPage } from '@/stores/listPrefetch'
import { pageOf } from '@/testing/conversationPages'
import { seedConversationsForTest } from '@/stores/conversations'
import { navStore, openTab, seedNavForTest } from '@/stores/nav'
import { MemoryStorage } from '@/testing/memoryStorage'
import DashboardFrame from './DashboardFrame.vue'

let wrapper: VueWrapper | null = null

beforeEach(() => {
  useStorageBackend(new MemoryStorage())
  seedConversationsForTest({ items: [], activeId: null })
  seedNavForTest({ tab: 'chat', settingsPage: 'logs', taskSearchOpen: false })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  useStorageBackend(undefined)
})

async function show(): Promise<VueWrapper> {
  wrapper = mount(DashboardFrame, {
    attachTo: document.body,
    global: { stubs: { ChatView: true, PendingBanner: true } },
  })
  await flushPromises()
  return wrapper
}

// The layout's chunk loads at its first showing; then the page region holds it. The first
// showing compiles the chunk, which takes seconds on a busy machine (7.5 s seen beside a build),
// so the wait and the tests are given room beyond Vitest's usual 5 s.
vi.setConfig({ testTimeout: 30_000 })
const shown = (w: VueWrapper, testId: string) =>
  vi.waitFor(() => expect(w.find(`[data-testid="${testId}"]`).exists()).toBe(true), { timeout: 20_000 })

// The head of the list asked for before the dashboard is drawn by the sidebar's first render;
// the chat view is made once that render has been drawn.
it('draws the early page of the list at once and makes the chat view a frame later', async () => {
  const metas = Array.from({ length: 3 }, (_, i) => ({
    id: `agent:main:c${i}`,
    title: `chat ${i}`,
    updated_at_ms: 1_000 - i,
    created_at_ms: 0,
    pinned: false,
    message_count: 1,
    archived: false,
  }))
  prefetchFirstPage((async (_cmd: string, args: { limit: number }) => pageOf(metas, args)) as never)
  await flushPromises()
  wrapper = mount(DashboardFrame, { attachTo: document.body, global: { stubs: { ChatView: true, PendingBanner: true } } })
  const w = wrapper
  expect(w.findAll('[data-testid="sidebar-row"]').map((r) => r.attributes('data-id'))).toEqual(metas.map((m) => m.id))
  expect(w.findComponent({ name: 'ChatView' }).exists()).toBe(false)
  await vi.waitFor(() => expect(w.findComponent({ name: 'ChatView' }).exists()).toBe(true))
  takeFirstPage()
})

it("the sidebar's Settings entry shows the settings layout on the profile page", async () => {
  const w = await show()
  const entry = w.get('[data-testid="sidebar-settings"]')
  await entry.trigger('click')
  await shown(w, 'settings-page-profile')

  expect(w.get('[data-testid="page-region"]').attributes('aria-label')).toBe('Settings')
  expect(w.find('[data-testid="page-settings"] [data-testid="settings-nav"]').exists()).toBe(true)
  expect(w.get('[data-testid="settings-nav-profile"]').attributes('aria-current')).toBe('page')
  expect(entry.attributes('aria-current')).toBe('page')
})

it('moving among the Settings tabs keeps the one layout mounted', async () => {
  const w = await show()
  openTab('models')
  await shown(w, 'settings-page-models')
  const nav = w.get('[data-testid="settings-nav"]').element

  seedNavForTest({ tab: 'config' })
  await shown(w, 'settings-page-provider')
  expect(w.find('[data-testid="page-config"]').exists()).toBe(true)

  await w.get('[data-testid="settings-nav-budget"]').trigger('click')
  expect(navStore.tab).toBe('settings')
  await shown(w, 'settings-page-budget')
  expect(w.get('[data-testid="settings-nav"]').element).toBe(nav)
})

it.each([
  ['skills', 'page-skills', 'Skills'],
  ['plugins', 'page-plugins', 'Plugins'],
])("the sidebar's %s section shows its page", async (tab, testId, region) => {
  const w = await show()
  await w.get(`[data-testid="sidebar-section-${tab}"]`).trigger('click')
  await shown(w, testId)
  expect(w.get('[data-testid="page-region"]').attributes('aria-label')).toBe(region)
  expect(w.findAll(`[data-testid="${testId}"]`)).toHaveLength(1)
})
