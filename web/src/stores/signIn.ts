// Who is signed in. The page keeps only what it shows (the name and when the sign-in runs
// out): the tokens themselves stay with the native side and are never held or stored here.
import { reactive } from 'vue'
import type { AuthToken } from '@/bridge'
import { invoke } from '@/bridge'

export interface SignedInUser {
  displayName: string
  expiresAt: number | null // Unix seconds; null: does not expire
}

export const signInStore = reactive({
  user: null as SignedInUser | null,
  // False until the first sign-in check has finished.
  ready: false,
})

// Whether the account's model list was refreshed during this sign-in (the model menu asks
// for it once); cleared by signing out. Not reactive: nothing is drawn from it.
export const accountModels = { refreshed: false }

export function userOf(token: AuthToken | null | undefined): SignedInUser | null {
  if (!token) return null
  return { displayName: token.user_display_name, expiresAt: token.expires_at }
}

// The sign-in screen stores the result of a completed device flow.
export function setSignedIn(token: AuthToken | null): void {
  signInStore.user = userOf(token)
}

// Signs out on the native side; the page forgets the user whatever the outcome, then passes
// a failure on.
export async function signOut(): Promise<void> {
  try {
    await invoke('logout')
  } finally {
    signInStore.user = null
    accountModels.refreshed = false
  }
}
