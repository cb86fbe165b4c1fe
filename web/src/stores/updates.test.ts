import { afterEach, describe, expect, it, vi } from 'vitest'

// The page's own store is bound to the shell; these tests make theirs on a fake updater.
vi.mock('@/bridge', () => ({}))

import { deferred } from '@/testing/deferred'
import { CHECK_EVERY_MS, createUpdates, noticeShown, type NoticeFacts } from './updates'
import { fakeUpdater, memoryStorageEachTest, offer, storeOffering } from './updates.fixtures'

const storage = memoryStorageEachTest()
afterEach(() => vi.useRealTimers())

// A page's store on `updater`; a second one on the same storage is the page after a reload.
function page(updater = fakeUpdater()) {
  return { updater, updates: createUpdates(updater) }
}

describe('when the update notice shows', () => {
  const facts = (phase: NoticeFacts['phase'], version: string, more: Partial<NoticeFacts> = {}): NoticeFacts => ({
    phase,
    version,
    snoozed: '',
    dismissed: null,
    ...more,
  })

  it.each<[string, NoticeFacts, boolean]>([
    ['idle', facts('idle', ''), false],
    ['checking, with a version found before', facts('checking', '0.7.0'), false],
    ['up to date', facts('uptodate', '0.7.0'), false],
    ['an offer', facts('available', '0.7.0'), true],
    ['an offer of the version put off', facts('available', '0.7.0', { snoozed: '0.7.0' }), false],
    ['an offer newer than the version put off', facts('available', '0.7.1', { snoozed: '0.7.0' }), true],
    ['installing the version put off', facts('installing', '0.7.0', { snoozed: '0.7.0' }), true],
    ['installed', facts('installed', '0.7.0'), true],
    ['installed, closed', facts('installed', '0.7.0', { dismissed: { phase: 'installed', version: '0.7.0' } }), false],
    ['installed, closed for another version', facts('installed', '0.7.1', { dismissed: { phase: 'installed', version: '0.7.0' } }), true],
    ['an offer, closed when installed', facts('available', '0.7.0', { dismissed: { phase: 'installed', version: '0.7.0' } }), true],
    ['a failure with a version found', facts('error', '0.7.0'), true],
    ['a failure before any version was found', facts('error', ''), false],
  ])('%s: %s', (_, state, shown) => {
    expect(noticeShown(state)).toBe(shown)
  })
})

describe('putting an offer off', () => {
  it('keeps 0.7.0 out of sight, also after a reload, and shows 0.7.1', async () => {
    const { updates } = await storeOffering('0.7.0')
    expect(updates.noticeShown.value).toBe(true)
    updates.closeNotice()
    expect(updates.noticeShown.value).toBe(false)
    expect(storage().items.get('vel.updateSnoozedVersion')).toBe('0.7.0')

    const reloaded = await storeOffering('0.7.0')
    expect(reloaded.updates.state.phase).toBe('available')
    expect(reloaded.updates.noticeShown.value).toBe(false)
    reloaded.updater.check.mockResolvedValueOnce(offer('0.7.1'))
    await reloaded.updates.check(true)
    expect(reloaded.updates.noticeShown.value).toBe(true)
  })

  it('still hides the offer for this page when the storage refuses it', async () => {
    storage().failWrites = true
    const { updates } = await storeOffering('0.7.0')
    expect(() => updates.closeNotice()).not.toThrow()
    expect(updates.noticeShown.value).toBe(false)
    await updates.check()
    expect(updates.noticeShown.value).toBe(false)
    expect(storage().items.size).toBe(0)
  })
})

describe('checking', () => {
  it('a silent failure goes back to idle, even with a version found before, and shows nothing', async () => {
    const { updates, updater } = await storeOffering('0.7.0')
    updater.check.mockRejectedValueOnce('manifest unreachable')
    await updates.check(true)
    expect(updates.state).toMatchObject({ phase: 'idle', version: '0.7.0', error: '' })
    expect(updates.noticeShown.value).toBe(false)
  })

  it('a failure the user asked for keeps its text, and the next check clears it', async () => {
    const { updates, updater } = page()
    updater.check.mockRejectedValueOnce('manifest has no linux-x86_64 entry')
    await updates.check()
    expect(updates.state).toMatchObject({ phase: 'error', error: 'manifest has no linux-x86_64 entry' })
    expect(updates.noticeShown.value).toBe(false)
    const next = deferred<null>()
    updater.check.mockReturnValueOnce(next.promise)
    const checking = updates.check()
    expect(updates.state).toMatchObject({ phase: 'checking', error: '' })
    next.resolve(null)
    await checking
    expect(updates.state.phase).toBe('uptodate')
  })

  it('is ignored while an install runs, and an answer asked for before the install is left unused', async () => {
    const { updates, updater } = await storeOffering('0.7.0')
    const earlier = deferred<ReturnType<typeof offer> | null>()
    updater.check.mockReturnValueOnce(earlier.promise)
    const checking = updates.check(true)
    const installed = deferred<void>()
    updater.install.mockReturnValueOnce(installed.promise)
    const installing = updates.install()
    expect(updates.state.phase).toBe('installing')

    await updates.check()
    expect(updater.check).toHaveBeenCalledTimes(2)
    earlier.resolve(offer('0.7.0'))
    await checking
    expect(updates.state.phase).toBe('installing')
    installed.resolve()
    await installing
    expect(updates.state).toMatchObject({ phase: 'installed', version: '0.7.0' })
  })
})

describe('installing', () => {
  it('asks nothing of the updater when the last check found no release', async () => {
    const { updates, updater } = await storeOffering('0.7.0')
    await updates.check()
    await updates.install()
    expect(updater.install).not.toHaveBeenCalled()
    expect(updates.state.phase).toBe('uptodate')
  })

  it("a failure shows the error with the updater's text, and the notice", async () => {
    const { updates, updater } = await storeOffering('0.7.0')
    updater.install.mockRejectedValueOnce('cannot write /opt/velmora: permission denied')
    await updates.install()
    expect(updates.state).toMatchObject({ phase: 'error', error: 'cannot write /opt/velmora: permission denied' })
    expect(updates.noticeShown.value).toBe(true)
  })

  it('closing the installed notice hides it until the phase or the version changes, and puts nothing off', async () => {
    const { updates, updater } = await storeOffering('0.7.0')
    await updates.install()
    expect(updates.noticeShown.value).toBe(true)
    updates.closeNotice()
    expect(updates.noticeShown.value).toBe(false)
    expect(storage().items.size).toBe(0)

    await updates.check()
    expect(updates.state.phase).toBe('uptodate')
    updater.check.mockResolvedValueOnce(offer('0.7.1'))
    await updates.check()
    expect(updates.noticeShown.value).toBe(true)
  })

  it('a later check keeps asking for the restart instead of offering the installed version again', async () => {
    const { updates, updater } = await storeOffering('0.7.0')
    await updates.install()
    updater.check.mockResolvedValue(offer('0.7.0'))
    await updates.check(true)
    expect(updates.state).toMatchObject({ phase: 'installed', version: '0.7.0' })
    expect(updates.noticeShown.value).toBe(true)
    await updates.install()
    expect(updater.install).toHaveBeenCalledTimes(1)
    // A check that fails, silent or asked for, does not hide it either.
    for (const silent of [true, false]) {
      updater.check.mockRejectedValueOnce('offline')
      await updates.check(silent)
      expect(updates.state).toMatchObject({ phase: 'installed', version: '0.7.0' })
    }

    updater.check.mockResolvedValueOnce(offer('0.7.1'))
    await updates.check(true)
    expect(updates.state).toMatchObject({ phase: 'available', version: '0.7.1' })
    await updates.install()
    expect(updater.install).toHaveBeenCalledTimes(2)
    expect(updates.state).toMatchObject({ phase: 'installed', version: '0.7.1' })
  })
})

describe('the schedule', () => {
  it('checks silently at once and every six hours, and a second start adds nothing', async () => {
    vi.useFakeTimers()
    const { updates, updater } = page()
    updater.check.mockRejectedValue('offline')
    updates.startSchedule()
    updates.startSchedule()
    expect(updater.check).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS - 1)
    expect(updater.check).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(updater.check).toHaveBeenCalledTimes(2)
    updates.startSchedule()
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS)
    expect(updater.check).toHaveBeenCalledTimes(3)
    expect(updates.state).toMatchObject({ phase: 'idle', error: '' })
  })
})
