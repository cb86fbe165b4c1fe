// @vitest-environment happy-dom
// The dashboard frame starts the page's update checks: a silent one at its first showing and
// every six hours after, none more for a later showing, and the notice atop the frame.
import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import type { UpdateOffer } from '@/bridge/records'

const updaterCheck = vi.hoisted(() => vi.fn<() => Promise<UpdateOffer | null>>())
vi.mock('@/bridge', async (importOriginal) => ({ ...(await importOriginal<object>()), updaterCheck }))
vi.mock('@/boot', () => ({ reportFirstScreen: vi.fn() }))
vi.mock('@/screens/sidebar/dashboardFeeds', () => ({ useSidebarFeeds: vi.fn() }))

import { useStorageBackend } from '@/logic/storage'
import { seedNavForTest } from '@/stores/nav'
import { CHECK_EVERY_MS } from '@/stores/updates'
import { offer } from '@/stores/updates.fixtures'
import { MemoryStorage } from '@/testing/memoryStorage'
import DashboardFrame from './DashboardFrame.vue'

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
  useStorageBackend(new MemoryStorage())
  seedNavForTest({ tab: 'chat', taskSearchOpen: false })
})
afterEach(() => {
  useStorageBackend(undefined)
  vi.useRealTimers()
})

const show = () => mount(DashboardFrame, { global: { stubs: { ChatView: true, PendingBanner: true, Sidebar: true } } })

it('checks silently at the first showing and six hours later, and a second showing starts nothing', async () => {
  updaterCheck.mockRejectedValueOnce('offline')
  const first = show()
  await flushPromises()
  expect(updaterCheck).toHaveBeenCalledTimes(1)
  expect(first.find('[data-testid="update-banner"]').exists()).toBe(false)
  first.unmount()

  updaterCheck.mockResolvedValue(offer('0.7.0'))
  const second = show()
  await flushPromises()
  expect(updaterCheck).toHaveBeenCalledTimes(1)
  await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS)
  expect(updaterCheck).toHaveBeenCalledTimes(2)

  const region = second.get('[data-testid="dashboard"] > [data-testid="update-banner-region"]')
  expect(region.attributes('aria-live')).toBe('polite')
  expect(region.get('[data-testid="update-banner"]').text()).toContain('New version available')
  second.unmount()
})
