// @vitest-environment happy-dom
// The account page as drawn on a scripted account: the signed-in name and plan, the budget and
// usage, and the preferences written to the store that the chat reads.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useStorageBackend } from '@/logic/storage'
import { localeStore, setLocale } from '@/stores/locale'
import { seedNavForTest } from '@/stores/nav'
import { preferencesStore, setEnterToSend, setShowThinking } from '@/stores/preferences'
import { seedSignInForTest, signInStore } from '@/stores/signIn'
import { MemoryStorage } from '@/testing/memoryStorage'

let answers: Record<string, () => unknown> = {}
const called: string[] = []
vi.mock('@/bridge', () => ({
  invoke: async (cmd: string) => {
    called.push(cmd)
    const answer = answers[cmd]
    if (!answer) throw new Error(`unexpected ${cmd}`)
    return answer()
  },
}))

const { default: AccountPage } = await import('./AccountPage.vue')

let page: VueWrapper | null = null
let storage = new MemoryStorage()
beforeEach(() => {
  storage = new MemoryStorage()
  useStorageBackend(storage)
  called.length = 0
  seedNavForTest({ tab: 'settings', settingsPage: 'budget' })
  seedSignInForTest({ user: { displayName: 'test user', expiresAt: null }, ready: true })
  setShowThinking(true)
  setEnterToSend(true)
  setLocale('en')
})
afterEach(() => {
  page?.unmount()
  page = null
  useStorageBackend(undefined)
})

async function show(): Promise<VueWrapper> {
  page = mount(AccountPage, { attachTo: document.body })
  await flushPromises()
  return page
}

const byId = (w: VueWrapper, id: string) => w.get(`[data-testid="${id}"]`)

describe('the account page', () => {
  it('shows the name, the plan, its expiry and the usage total', async () => {
    answers = {
      account_profile: () => ({ membership: { level: 'pro', expires_at: '2030-01-01', max_budget: 20 } }),
      account_keys_billing: () => ({ keys: [{ key_alias: 'laptop', spend: 1.005 }, { key: 'sk-x', spend: 2, max_budget: 10 }] }),
    }
    const w = await show()
    expect(byId(w, 'account-name').text()).toBe('test user')
    expect(byId(w, 'account-level').text()).toBe('PRO')
    expect(byId(w, 'account-expires').text()).toBe('expires 01/01/2030')
    expect(byId(w, 'account-usage-total').text()).toBe('total $3.00')
    expect(byId(w, 'account-usage').text()).toContain('laptop')
    expect(byId(w, 'account-usage').text()).toContain('$2.00 / $10')
  })

  it('shows each failed read in its own place', async () => {
    answers = {
      account_profile: () => Promise.reject(new Error('profile unavailable')),
      account_keys_billing: () => [],
    }
    const w = await show()
    expect(byId(w, 'account-membership').text()).toBe('profile unavailable')
    expect(byId(w, 'account-usage').text()).toBe('No usage data.')
  })

  it('stores the preferences at once', async () => {
    answers = { account_profile: () => ({}), account_keys_billing: () => [] }
    const w = await show()
    await byId(w, 'preferences-send-ctrl-enter').trigger('click')
    await byId(w, 'preferences-show-thinking').trigger('click')
    await byId(w, 'preferences-locale-zh-Hans').trigger('click')
    expect(preferencesStore).toMatchObject({ enterToSend: false, showThinking: false })
    expect(localeStore.locale).toBe('zh-Hans')
    expect(byId(w, 'preferences-send-ctrl-enter').attributes('aria-pressed')).toBe('true')
    expect(byId(w, 'preferences-locale-zh-Hans').attributes('aria-pressed')).toBe('true')
    expect([...storage.items.keys()].sort()).toEqual(['vel.enterToSend', 'vel.locale', 'vel.showThinking'])
  })

  it('signs out through the store; nobody signed in leaves the buttons off', async () => {
    answers = { account_profile: () => ({}), account_keys_billing: () => [], logout: () => null }
    const w = await show()
    await byId(w, 'account-sign-out').trigger('click')
    await flushPromises()
    expect(called).toContain('logout')
    expect(signInStore.user).toBeNull()
    expect(byId(w, 'account-name').text()).toBe('Not signed in')
    expect(byId(w, 'account-sign-out').attributes('disabled')).toBeDefined()
    expect(byId(w, 'account-manage').attributes('disabled')).toBeDefined()
  })
})
