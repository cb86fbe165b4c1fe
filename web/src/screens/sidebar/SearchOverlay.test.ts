// @vitest-environment happy-dom
// The conversation search: what it lists, and how a result is opened or the dialog left.
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, expect, it } from 'vitest'
import { nextTick, watch } from 'vue'
import { seedAgentsForTest } from '@/stores/agents'
import { conversationsStore, seedConversationsForTest, type ConversationEntry } from '@/stores/conversations'
import { navStore, seedNavForTest } from '@/stores/nav'
import SearchOverlay from './SearchOverlay.vue'

const conv = (id: string, title: string, updatedAtMs: number, extra: Partial<ConversationEntry> = {}): ConversationEntry => ({
  id,
  title,
  messageCount: 1,
  updatedAtMs,
  agentId: 'main',
  pinned: false,
  archived: false,
  ...extra,
})

let overlay: VueWrapper | null = null
// The conversations opened (the chat follows the store's selection).
let opened: string[] = []
let unwatch = () => {}

beforeEach(() => {
  opened = []
  unwatch = watch(() => conversationsStore.selections, () => opened.push(conversationsStore.activeId ?? ''), { flush: 'sync' })
  seedAgentsForTest({ list: [{ id: 'main', identity: { name: 'Ada' } }], defaultId: 'main' })
  seedConversationsForTest({
    items: [
      conv('c-old', 'Tax return', 1),
      conv('c-new', '', 3, { agentId: 'writer' }),
      conv('c-arch', 'Tax archive', 2, { archived: true }),
    ],
  })
  seedNavForTest({ tab: 'cron', taskQuery: '', taskSearchOpen: true })
  overlay = mount(SearchOverlay, { attachTo: document.body })
})
afterEach(() => {
  overlay?.unmount()
  unwatch()
})

const results = () => overlay!.findAll('[data-testid="search-result"]').map((r) => r.text())

it('lists recent chats newest first, then the matches of the query, and opens the first on Enter', async () => {
  const w = overlay!
  expect(w.text()).toContain('Recent chats')
  expect(results()).toEqual(['New chatwriter', 'Tax returnAda'])

  await w.get('[data-testid="search-input"]').setValue('TAX')
  expect(w.text()).toContain('Search results')
  expect(results()).toEqual(['Tax returnAda'])

  await w.get('[data-testid="search-input"]').trigger('keydown', { key: 'Enter' })
  expect(opened).toEqual(['c-old'])
  expect([navStore.tab, navStore.taskSearchOpen, navStore.taskQuery]).toEqual(['chat', false, ''])
})

it('shows "No matches", and Escape closes without opening', async () => {
  await overlay!.get('[data-testid="search-input"]').setValue('nothing like it')
  expect(overlay!.get('[data-testid="search-empty"]').text()).toBe('No matches')
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
  await nextTick()
  expect(navStore.taskSearchOpen).toBe(false)
  expect(opened).toEqual([])
})
