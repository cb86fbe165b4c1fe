// @vitest-environment happy-dom
// The About card's Updates row in each phase of the update store, and what its buttons ask.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'

vi.mock('@/bridge', () => ({}))

import { createUpdates } from '@/stores/updates'
import { fakeUpdater, memoryStorageEachTest, storeOffering } from '@/stores/updates.fixtures'
import UpdateRow from './UpdateRow.vue'

memoryStorageEachTest()

function row(updater = fakeUpdater()) {
  const updates = createUpdates(updater)
  const w = mount(UpdateRow, { props: { updates } })
  return { w, updates, updater }
}

// What the row shows: each control by its test id with its text, and whether it can be pressed.
const drawn = (w: VueWrapper) =>
  w.findAll('[data-testid]').map((e) => {
    const off = e.element instanceof HTMLButtonElement && e.element.disabled ? ' (off)' : ''
    return `${e.attributes('data-testid')}: ${e.text()}${off}`
  })

const spinning = (w: VueWrapper) => w.find('.vel-spin').exists()

describe("the About card's Updates row", () => {
  it('offers a check, turns while it runs and then says the build is the newest', async () => {
    const { w, updater } = row()
    expect(drawn(w)).toEqual(['about-update-check: Check for updates'])
    let answer = (_: null) => {}
    updater.check.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)))
    await w.get('[data-testid="about-update-check"]').trigger('click')
    expect(drawn(w)).toEqual(['about-update-check: Check for updates (off)'])
    expect(spinning(w)).toBe(true)
    answer(null)
    await flushPromises()
    expect(drawn(w)).toEqual(['about-update-check: Check for updates', 'about-update-status: Up to date'])
    expect(spinning(w)).toBe(false)
  })

  it('shows a failed check with its text and retries with a check that is not silent', async () => {
    const { w, updater } = row()
    updater.check.mockRejectedValueOnce('manifest unreachable').mockRejectedValueOnce('still unreachable')
    await w.get('[data-testid="about-update-check"]').trigger('click')
    await flushPromises()
    expect(drawn(w)).toEqual(['about-update-status: manifest unreachable', 'about-update-retry: Retry'])
    await w.get('[data-testid="about-update-retry"]').trigger('click')
    await flushPromises()
    expect(drawn(w)).toEqual(['about-update-status: still unreachable', 'about-update-retry: Retry'])
  })

  it('offers the version found, turns while it installs, then asks for a restart', async () => {
    const { updates, updater } = await storeOffering('0.7.0')
    const w = mount(UpdateRow, { props: { updates } })
    expect(drawn(w)).toEqual(['about-update-status: v0.7.0 available', 'about-update-install: Download & install'])
    let done = () => {}
    updater.install.mockReturnValueOnce(new Promise((resolve) => (done = resolve)))
    await w.get('[data-testid="about-update-install"]').trigger('click')
    expect(drawn(w)).toEqual(['about-update-check: Check for updates (off)'])
    expect(spinning(w)).toBe(true)
    done()
    await flushPromises()
    expect(drawn(w)).toEqual(['about-update-status: Update installed — restart to apply.'])
  })
})
