// A stand-in for the shell's updater in tests of the update store and its views: every port a
// mock (no newer release, installs succeed, the opener opens) that a test scripts further. The
// files that use it mock '@/bridge', which the page's own store is bound to.
import { afterEach, beforeEach, vi } from 'vitest'
import type { UpdateOffer } from '@/bridge/records'
import { useStorageBackend } from '@/logic/storage'
import { MemoryStorage } from '@/testing/memoryStorage'
import { createUpdates, type UpdatePorts } from './updates'

export const DOWNLOAD_PAGE = 'https://velmora.example/download/linux'

export const offer = (version: string): UpdateOffer => ({ version, currentVersion: '0.6.48', date: null, notes: null })

export function fakeUpdater() {
  return {
    check: vi.fn<UpdatePorts['check']>().mockResolvedValue(null),
    install: vi.fn<UpdatePorts['install']>().mockResolvedValue(undefined),
    openUrl: vi.fn<UpdatePorts['openUrl']>().mockResolvedValue(null),
    downloadUrl: DOWNLOAD_PAGE,
  }
}

// A store on `updater` that has found `version` with a silent check.
export async function storeOffering(version: string, updater = fakeUpdater()) {
  const updates = createUpdates(updater)
  updater.check.mockResolvedValueOnce(offer(version))
  await updates.check(true)
  return { updates, updater }
}

// Gives each test of the file a storage of its own, in memory; the function answers the current one.
export function memoryStorageEachTest(): () => MemoryStorage {
  let storage = new MemoryStorage()
  beforeEach(() => {
    storage = new MemoryStorage()
    useStorageBackend(storage)
  })
  afterEach(() => useStorageBackend(undefined))
  return () => storage
}
