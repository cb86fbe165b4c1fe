// @vitest-environment happy-dom
// The thinking-effort menu over the chat's capability store: a model without thinking levels,
// the slider's keys and pointer, the Auto row, and the stored preference.
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { newChatState, type ChatState } from './model/context'
import { readText, useStorageBackend } from '@/logic/storage'
import { loadPreferences, preferencesStore, setEffort } from '@/stores/preferences'
import EffortMenu from './EffortMenu.vue'
import { MemoryStorage } from '@/testing/memoryStorage'

let state: ChatState
let wrapper: VueWrapper | null = null

async function opened(): Promise<VueWrapper> {
  wrapper = mount(EffortMenu, { props: { state } })
  await wrapper.get('[data-testid="effort-button"]').trigger('click')
  return wrapper
}

const button = (w: VueWrapper) => w.get('[data-testid="effort-button"]')
const slider = (w: VueWrapper) => w.get('[data-testid="effort-slider"]')

beforeEach(() => {
  useStorageBackend(new MemoryStorage())
  state = newChatState()
  loadPreferences()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  useStorageBackend(undefined)
})

describe('the effort menu', () => {
  it('reads "Auto" with a disabled slider for a model that says reasoning false', async () => {
    state.capability = { reasoning: false, efforts: ['minimal', 'low', 'medium', 'high'] }
    setEffort('high')
    const w = await opened()
    expect(button(w).text()).toContain('Auto')
    expect(w.get('[data-testid="effort-level"]').text()).toBe('N/A')
    expect(slider(w).attributes('aria-disabled')).toBe('true')
    expect(w.get('[data-testid="effort-unsupported"]').text()).toBe("The current model doesn't support thinking levels.")
    await slider(w).trigger('keydown', { key: 'ArrowRight' })
    expect(preferencesStore.effort).toBe('high')
  })

  it('over ["high", "low"]: steps off, low, high; keys, a click on the slider and the Auto row store the preference', async () => {
    state.capability = { reasoning: true, efforts: ['low', 'high'] }
    const w = await opened()
    expect(button(w).text()).toContain('Auto')
    expect(slider(w).attributes('data-steps')).toBe('off low high')
    expect(w.text()).toContain('Faster')
    expect(w.text()).toContain('Smarter')

    const stored: (string | null)[] = []
    for (const key of ['ArrowRight', 'ArrowRight', 'ArrowUp', 'ArrowUp', 'ArrowLeft', 'Home']) {
      await slider(w).trigger('keydown', { key })
      stored.push(readText('effort'))
    }
    expect(stored).toEqual(['off', 'low', 'high', 'high', 'low', 'default'])

    // A press two thirds along a 300-pixel slider is nearest to "high" (at 300), not "low" (150).
    const el = slider(w).element as HTMLElement
    el.getBoundingClientRect = () => ({ left: 100, width: 300, top: 0, height: 20, right: 400, bottom: 20, x: 100, y: 0, toJSON: () => ({}) })
    await slider(w).trigger('pointerdown', { clientX: 330, pointerId: 1 })
    expect(preferencesStore.effort).toBe('high')
    expect(button(w).text()).toContain('High')
    expect(w.get('[data-testid="effort-level"]').text()).toBe('High')

    await w.get('[data-testid="effort-auto"]').trigger('click')
    expect(preferencesStore.effort).toBe('default')
    expect(readText('effort')).toBe('default')
  })

  it('names the level that goes with a message when the stored one is not supported', async () => {
    state.capability = { reasoning: true, efforts: ['low', 'high'] }
    setEffort('medium')
    const w = await opened()
    expect(button(w).text()).toContain('Low')
    await slider(w).trigger('keydown', { key: 'ArrowRight' })
    expect(preferencesStore.effort).toBe('high')
  })
})
