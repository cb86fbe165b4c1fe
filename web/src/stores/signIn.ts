// Who is signed in. The page keeps only what it shows (the name and when the sign-in runs
// out): the tokens themselves stay with the native side and are never held or stored here.
import { reactive, readonly } from 'vue'
import type { AuthToken } from '@/bridge'
import { invoke } from '@/bridge'

export interface SignedInUser {
  displayName: string
  expiresAt: number | null // Unix seconds; null: does not expire
}

const state = reactive({
  user: null as SignedInUser | null,
  // False until the first sign-in check has finished.
  ready: false,
})

export const signInStore = readonly(state)

// Whether the account's model list was refreshed during this sign-in (the model menu asks
// for it once); cleared by signing out. Not reactive: nothing is drawn from it.
const models = { refreshed: false }
export const accountModels: Readonly<typeof models> = models

export function setAccountModelsRefreshed(refreshed: boolean): void {
  models.refreshed = refreshed
}

export function userOf(token: AuthToken | null | undefined): SignedInUser | null {
  if (!token) return null
  return { displayName: token.user_display_name, expiresAt: token.expires_at }
}

// The sign-in screen stores the result of a completed device flow; a session refresh stores the
// fresh token (null: the sign-in can no longer be used).
export function setSignedIn(token: AuthToken | null): void {
  state.user = userOf(token)
}

// The first sign-in check has finished with `token` (null: nobody is signed in).
export function finishSignInCheck(token: AuthToken | null): void {
  state.user = userOf(token)
  state.ready = true
}

// Signs out on the native side; the page forgets the user whatever the outcome, then passes
// a failure on.
export async function signOut(): Promise<void> {
  try {
    await invoke('logout')
  } finally {
    state.user = null
    models.refreshed = false
  }
}

// Tests start from the state they need.
export function seedSignInForTest(patch: Partial<typeof state>): void {
  Object.assign(state, patch)
}
