// Updates of the program itself: whether the shell's updater knows a newer release, installing
// it (the program is not restarted: the texts ask the user to), the silent check of the
// dashboard every six hours, and when the update notice atop the dashboard shows. One store per
// page: `updateStore` below; tests make their own with `createUpdates`.
import { computed, reactive, readonly } from 'vue'
import { invoke, updaterCheck, updaterInstall } from '@/bridge'
import type { UpdateOffer } from '@/bridge/records'
import { DOWNLOAD_URL } from '@/buildSettings'
import { failureMessage } from '@/logic/gwerr'
import { readText, writeText } from '@/logic/storage'

export type UpdatePhase = 'idle' | 'checking' | 'uptodate' | 'available' | 'installing' | 'installed' | 'error'

// The scheduled silent check runs this often while the page lives.
export const CHECK_EVERY_MS = 6 * 60 * 60 * 1000

// The version whose notice the user put off with "Later" (stored with the storage's prefix).
export const SNOOZE_KEY = 'updateSnoozedVersion'

export interface UpdatePorts {
  // The updater's check: a newer release, or null.
  check(): Promise<UpdateOffer | null>
  // Downloads and installs the release the last check found.
  install(): Promise<void>
  openUrl(url: string): Promise<unknown>
  // Where the release can be downloaded by hand ('' when the build names no page).
  downloadUrl: string
}

interface PhaseAndVersion {
  phase: UpdatePhase
  version: string
}

export interface NoticeFacts extends PhaseAndVersion {
  // The version put off with "Later" ('' when none).
  snoozed: string
  // The phase and version the notice was last closed for (null when never).
  dismissed: PhaseAndVersion | null
}

// Whether the update notice shows: never again for the phase and version it was closed for; an
// offer unless its version was put off; always while installing and once installed; a failure
// only once a version is known, so a check that failed before finding one stays out of sight.
export function noticeShown(s: NoticeFacts): boolean {
  if (s.dismissed && s.dismissed.phase === s.phase && s.dismissed.version === s.version) return false
  switch (s.phase) {
    case 'available':
      return s.version !== s.snoozed
    case 'installing':
    case 'installed':
      return true
    case 'error':
      return s.version !== ''
    default:
      return false
  }
}

export function createUpdates(ports: UpdatePorts) {
  const state = reactive({
    phase: 'idle' as UpdatePhase,
    // The version of the last release found ('' until one is).
    version: '',
    // The failure text of the last check or install.
    error: '',
    snoozed: readText(SNOOZE_KEY) ?? '',
    dismissed: null as PhaseAndVersion | null,
  })
  // Whether the updater holds a release from the last check to install.
  let offerHeld = false
  // The version installed in this run ('' when none). The running program stays the older one
  // until it restarts, so the updater goes on offering this version: it is not offered again.
  let installedVersion = ''
  // Installs begun so far: a check that was asked before one leaves its answer unused.
  let installsBegun = 0
  let scheduled = false

  async function check(silent = false): Promise<void> {
    if (state.phase === 'installing') return
    const installsBefore = installsBegun
    state.phase = 'checking'
    state.error = ''
    try {
      const offer = await ports.check()
      if (installsBegun !== installsBefore) return
      const waiting = offer !== null && offer.version === installedVersion
      offerHeld = !!offer && !waiting
      if (offer) {
        state.version = offer.version
        state.phase = waiting ? 'installed' : 'available'
      } else {
        state.phase = 'uptodate'
      }
    } catch (e) {
      if (installsBegun !== installsBefore) return
      if (installedVersion !== '') {
        // What was installed still waits for the restart, whatever the check found.
        state.version = installedVersion
        state.phase = 'installed'
      } else if (silent) {
        state.phase = 'idle'
      } else {
        state.error = failureMessage(e)
        state.phase = 'error'
      }
    }
  }

  async function install(): Promise<void> {
    if (!offerHeld || state.phase === 'installing') return
    installsBegun++
    state.phase = 'installing'
    state.error = ''
    try {
      await ports.install()
      installedVersion = state.version
      offerHeld = false
      state.phase = 'installed'
    } catch (e) {
      state.error = failureMessage(e)
      state.phase = 'error'
    }
  }

  // At the dashboard's first showing: a silent check now and every six hours for the page's
  // life. Later calls do nothing.
  function startSchedule(): void {
    if (scheduled) return
    scheduled = true
    void check(true)
    setInterval(() => void check(true), CHECK_EVERY_MS)
  }

  // Closes the notice for the phase and version it shows; closing an offer also puts its
  // version off for good (kept when the storage takes it).
  function closeNotice(): void {
    state.dismissed = { phase: state.phase, version: state.version }
    if (state.phase !== 'available') return
    state.snoozed = state.version
    writeText(SNOOZE_KEY, state.version)
  }

  function openDownloadPage(): void {
    if (ports.downloadUrl === '') return
    ports.openUrl(ports.downloadUrl).catch((e) => console.warn('[updates] download page did not open', e))
  }

  return {
    state: readonly(state),
    noticeShown: computed(() => noticeShown(state)),
    downloadUrl: ports.downloadUrl,
    check,
    install,
    startSchedule,
    closeNotice,
    openDownloadPage,
  }
}

export type Updates = ReturnType<typeof createUpdates>

// The page's store, bound to the shell. The bridge is reached only when called.
export const updateStore = createUpdates({
  check: () => updaterCheck(),
  install: () => updaterInstall(),
  openUrl: (url) => invoke('open_url', { url }),
  downloadUrl: DOWNLOAD_URL,
})
