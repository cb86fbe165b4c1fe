// The account page: who is signed in, the plan and its budget, the usage of the account's keys,
// and signing out. The profile and the usage are read at once, each with its own loading mark
// and failure; a failure shows in its section's place and never blanks the page.
import { reactive } from 'vue'
import type { Invoke } from '@/bridge/typed'
import { sitePage } from '@/buildSettings'
import { accountFailureText } from '@/logic/accountFailure'
import { membershipOf, usageRows, type Membership, type UsageRow } from './budget'

export interface AccountPorts {
  accountProfile(): Promise<unknown>
  keysBilling(): Promise<unknown>
  // Ends the sign-in; the page's sign-out guard then shows sign-in, whatever the outcome.
  signOut(): Promise<void>
  openUrl(url: string): Promise<unknown>
  // The maker's web site ('' when this build has none).
  siteUrl: string
}

export function accountPorts(invoke: Invoke, signOut: () => Promise<void>, siteUrl: string): AccountPorts {
  return {
    accountProfile: () => invoke('account_profile'),
    keysBilling: () => invoke('account_keys_billing'),
    signOut,
    openUrl: (url) => invoke('open_url', { url }),
    siteUrl,
  }
}

export interface AccountState {
  profileLoading: boolean
  membership: Membership | null
  profileError: string | null
  usageLoading: boolean
  usage: UsageRow[]
  usageError: string | null
  signingOut: boolean
}

export function createAccountPage(ports: AccountPorts) {
  const state = reactive<AccountState>({
    profileLoading: false,
    membership: null,
    profileError: null,
    usageLoading: false,
    usage: [],
    usageError: null,
    signingOut: false,
  })
  let disposed = false
  const manageAccountUrl = sitePage('/member/account/', ports.siteUrl)

  async function loadProfile(): Promise<void> {
    state.profileLoading = true
    try {
      const profile = await ports.accountProfile()
      if (disposed) return
      state.membership = membershipOf(profile)
      state.profileError = null
    } catch (e) {
      if (!disposed) state.profileError = accountFailureText(e)
    } finally {
      state.profileLoading = false
    }
  }

  async function loadUsage(): Promise<void> {
    state.usageLoading = true
    try {
      const reply = await ports.keysBilling()
      if (disposed) return
      state.usage = usageRows(reply)
      state.usageError = null
    } catch (e) {
      if (!disposed) state.usageError = accountFailureText(e)
    } finally {
      state.usageLoading = false
    }
  }

  // On showing the page: both reads at once.
  async function load(): Promise<void> {
    await Promise.all([loadProfile(), loadUsage()])
  }

  function manageAccount(): void {
    if (manageAccountUrl === '') return
    ports.openUrl(manageAccountUrl).catch(() => {
      // the browser did not open; the user can go to the site by hand
    })
  }

  async function signOut(): Promise<void> {
    if (state.signingOut) return
    state.signingOut = true
    try {
      await ports.signOut()
    } catch (e) {
      console.warn('[settings] sign-out failed', e)
    } finally {
      if (!disposed) state.signingOut = false
    }
  }

  return {
    state,
    manageAccountUrl,
    load,
    manageAccount,
    signOut,
    dispose: () => {
      disposed = true
    },
  }
}

export type AccountPage = ReturnType<typeof createAccountPage>
