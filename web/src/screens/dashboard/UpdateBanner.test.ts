// @vitest-environment happy-dom
// The update notice as drawn for each phase, in English and Chinese, and its buttons: install,
// put off, dismiss and the download page after a failed install.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'

vi.mock('@/bridge', () => ({}))

import { setLocale } from '@/stores/locale'
import { DOWNLOAD_PAGE, fakeUpdater, memoryStorageEachTest, storeOffering } from '@/stores/updates.fixtures'
import UpdateBanner from './UpdateBanner.vue'

const storage = memoryStorageEachTest()
afterEach(() => {
  setLocale('en')
})

// A notice over a store that has found 0.7.0.
async function shown(updater = fakeUpdater()) {
  const { updates } = await storeOffering('0.7.0', updater)
  const w = mount(UpdateBanner, { props: { updates } })
  return { w, updates, updater }
}

const banner = (w: VueWrapper) => w.find('[data-testid="update-banner"]')
const buttons = (w: VueWrapper) => w.findAll('button').map((b) => `${b.attributes('data-testid')}: ${b.text()}`)
// The notice's pieces of text in order (its icons hold none).
const words = (w: VueWrapper) => [...banner(w).element.children].map((e) => e.textContent?.trim()).filter(Boolean)

describe('the update notice', () => {
  it('offers the version found with "Update now" and "Later" in a polite live region', async () => {
    const { w } = await shown()
    expect(w.get('[data-testid="update-banner-region"]').attributes('aria-live')).toBe('polite')
    expect(words(w)).toEqual(['New version available', 'Version 0.7.0 is ready to install.', 'Update now', 'Later'])
    expect(buttons(w)).toEqual(['update-banner-install: Update now', 'update-banner-close: Later'])
  })

  it('reads in Chinese', async () => {
    setLocale('zh-Hans')
    const { w } = await shown()
    expect(words(w)).toEqual(['有新版本可用', '版本 0.7.0 已可安装。', '立即更新', '稍后'])
  })

  it('downloads, then asks for a restart, and once dismissed stays away', async () => {
    const { w, updater } = await shown()
    let finish = () => {}
    updater.install.mockReturnValueOnce(new Promise((resolve) => (finish = resolve)))
    await w.get('[data-testid="update-banner-install"]').trigger('click')
    expect(banner(w).attributes('data-phase')).toBe('installing')
    expect(words(w)).toEqual(['Downloading update…'])
    expect(buttons(w)).toEqual([])

    finish()
    await flushPromises()
    expect(words(w)).toEqual(['Update ready — restart the app to apply.', 'Dismiss'])
    await w.get('[data-testid="update-banner-close"]').trigger('click')
    expect(banner(w).exists()).toBe(false)
    expect(storage().items.size).toBe(0)
  })

  it('"Later" hides the offer and keeps its version put off', async () => {
    const { w } = await shown()
    await w.get('[data-testid="update-banner-close"]').trigger('click')
    expect(banner(w).exists()).toBe(false)
    expect(storage().items.get('vel.updateSnoozedVersion')).toBe('0.7.0')
  })

  it('after a failed install offers the download page and opens it', async () => {
    const { w, updater } = await shown()
    updater.install.mockRejectedValueOnce('signature does not match')
    await w.get('[data-testid="update-banner-install"]').trigger('click')
    await flushPromises()
    expect(words(w)).toEqual([
      'Update failed.',
      'You can download and install it manually.',
      'Download page',
      'Dismiss',
    ])
    expect(buttons(w)).toEqual(['update-banner-download: Download page', 'update-banner-close: Dismiss'])
    await w.get('[data-testid="update-banner-download"]').trigger('click')
    expect(updater.openUrl).toHaveBeenCalledWith(DOWNLOAD_PAGE)
    expect(banner(w).exists()).toBe(true)
  })

  it('offers no download page when the build names none', async () => {
    const { w, updater } = await shown({ ...fakeUpdater(), downloadUrl: '' })
    updater.install.mockRejectedValueOnce('signature does not match')
    await w.get('[data-testid="update-banner-install"]').trigger('click')
    await flushPromises()
    expect(buttons(w)).toEqual(['update-banner-close: Dismiss'])
  })
})
