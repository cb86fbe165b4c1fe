// The account page's model on fake ports: the two reads at once with their own failures, the
// account page on the web, and a sign-out that fails.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { setLocale } from '@/stores/locale'
import { createAccountPage, type AccountPorts } from './accountModel'

function ports(over: Partial<AccountPorts> = {}): AccountPorts {
  return {
    accountProfile: async () => ({ membership: { level: 'pro' } }),
    keysBilling: async () => ({ keys: [{ key: 'k', spend: 1 }] }),
    signOut: async () => {},
    openUrl: async () => null,
    siteUrl: 'https://velmora.example',
    ...over,
  }
}

afterEach(() => {
  vi.restoreAllMocks()
  setLocale('en')
})

describe('the account page', () => {
  it('reads the profile and the usage at once', async () => {
    let release: (v: unknown) => void = () => {}
    const model = createAccountPage(ports({ accountProfile: () => new Promise((r) => (release = r)) }))
    const done = model.load()
    await vi.waitFor(() => expect(model.state.usage).toHaveLength(1))
    expect(model.state.profileLoading).toBe(true)
    release({ membership: { level: 'pro' } })
    await done
    expect(model.state).toMatchObject({ profileLoading: false, usageLoading: false, profileError: null, usageError: null })
    expect(model.state.membership?.level).toBe('pro')
  })

  it('keeps each failure in its own section', async () => {
    const model = createAccountPage(ports({ keysBilling: () => Promise.reject(new Error('billing is down')) }))
    await model.load()
    expect(model.state.usageError).toBe('billing is down')
    expect(model.state.membership?.level).toBe('pro')
    expect(model.state.profileError).toBeNull()
  })

  it('opens the account page on the site, and offers nothing without a site', async () => {
    const openUrl = vi.fn(async () => null)
    createAccountPage(ports({ openUrl, siteUrl: 'https://velmora.example/' })).manageAccount()
    expect(openUrl).toHaveBeenCalledWith('https://velmora.example/member/account/')
    const none = createAccountPage(ports({ openUrl, siteUrl: '' }))
    expect(none.manageAccountUrl).toBe('')
    none.manageAccount()
    expect(openUrl).toHaveBeenCalledTimes(1)
  })

  it('logs a failed sign-out and is ready again', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const model = createAccountPage(ports({ signOut: () => Promise.reject(new Error('keyring locked')) }))
    await model.signOut()
    expect(warn).toHaveBeenCalledWith('[settings] sign-out failed', expect.any(Error))
    expect(model.state.signingOut).toBe(false)
  })

  // The failures as the shell passes them on from the account service.
  const OFFLINE = 'backend unreachable: connect failed: Connection refused'
  const SLOW = 'backend unreachable: timeout: operation timed out'
  it.each([
    ['en', OFFLINE, `Can't reach your account service. Check your connection and try again. (${OFFLINE})`],
    ['en', SLOW, `Can't reach your account service. Check your connection and try again. (${SLOW})`],
    ['zh-Hans', OFFLINE, `无法连接到你的账户服务。请检查网络连接后重试。（${OFFLINE}）`],
    ['en', 'not authenticated', 'Your sign-in has expired. Please sign in again.'],
    ['en', 'backend error (503): service paused', 'backend error (503): service paused'],
  ] as const)('shows a failed account read as the account service’s (%s: %s)', async (locale, message, shown) => {
    setLocale(locale)
    const failing = () => Promise.reject(new Error(message))
    const model = createAccountPage(ports({ accountProfile: failing, keysBilling: failing }))
    await model.load()
    expect(model.state.profileError).toBe(shown)
    expect(model.state.usageError).toBe(shown)
    expect(model.state.profileError).not.toMatch(/gateway|网关/i)
  })
})
