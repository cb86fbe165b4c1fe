// What the page does once when it loads: pick the language, find out who is signed in, and
// choose the first screen; and the one rule that sends a signed-out user back to sign-in.
import { watchEffect, type WatchStopHandle } from 'vue'
import { drawn, invoke } from './bridge'
import { prefetchDashboard } from './dashboardChunk'
import type { AuthToken } from './bridge'
import { documentLanguage, initLocale, localeStore } from './stores/locale'
import { navigate, routeStore } from './stores/route'
import { finishSignInCheck, setSignedIn, signInStore } from './stores/signIn'

// The sign-in check: any failure counts as signed out. Resolves once the route is chosen;
// the session refresh that follows runs on without being waited for. `signedIn` runs as soon as
// the check says someone is signed in, before the token is read.
export async function checkSignIn(signedIn: () => void = () => undefined): Promise<void> {
  let token: AuthToken | null = null
  try {
    if (await invoke('is_authenticated')) {
      signedIn()
      token = await invoke('current_auth_token')
    }
  } catch {
    token = null
  }
  finishSignInCheck(token)
  navigate(signInStore.user ? 'provision' : 'login')
  // A fresh token, or null when the sign-in can no longer be used; a failure changes nothing.
  void invoke('refresh_session_if_needed').then(
    (fresh) => setSignedIn(fresh),
    () => undefined,
  )
}

// Whenever the sign-in check is done and nobody is signed in, the only screen is sign-in.
export function guardSignOut(): WatchStopHandle {
  return watchEffect(() => {
    if (signInStore.ready && !signInStore.user && routeStore.current !== 'login') navigate('login')
  })
}

export function boot(): void {
  initLocale()
  // The document's language follows the page's: it picks the fonts (Chinese glyphs differ by
  // region) and tells assistive technology what it reads.
  watchEffect(() => {
    document.documentElement.lang = documentLanguage(localeStore.locale)
  })
  guardSignOut()
  // A signed-in start goes on to the first-run screen and then the dashboard: the dashboard's
  // chunk and the head of the conversation list are asked for at once.
  void checkSignIn(prefetchDashboard)
}

let firstScreenReported = false

// Called by each top-level screen when it mounts: the first one, once it has been painted
// (two animation frames), tells the shell, whose log line the start-up measurement reads.
export function reportFirstScreen(screen: 'login' | 'provision' | 'dashboard'): void {
  if (firstScreenReported) return
  firstScreenReported = true
  requestAnimationFrame(() => requestAnimationFrame(() => drawn(screen)))
}
