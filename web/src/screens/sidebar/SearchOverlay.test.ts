// @vitest-environment happy-dom
// The conversation search: what it lists, and how a result is opened or the dialog left.
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { sidebarStore, type ChatActions, type ConversationEntry } from '@/screens/chat/model/store'
import { navStore } from '@/stores/nav'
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

let select: ReturnType<typeof vi.fn>
let overlay: VueWrapper | null = null

beforeEach(() => {
  select = vi.fn()
  Object.assign(sidebarStore, {
    agents: [{ id: 'main', identity: { name: 'Ada' } }],
    defaultAgentId: 'main',
    conversations: [
      conv('c-old', 'Tax return', 1),
      conv('c-new', '', 3, { agentId: 'writer' }),
      conv('c-arch', 'Tax archive', 2, { archived: true }),
    ],
    actions: { select } as unknown as ChatActions,
  })
  Object.assign(navStore, { tab: 'cron', taskQuery: '', taskSearchOpen: true })
  overlay = mount(SearchOverlay, { attachTo: document.body })
})
afterEach(() => overlay?.unmount())

const results = () => overlay!.findAll('[data-testid="search-result"]').map((r) => r.text())

it('lists recent chats newest first, then the matches of the query, and opens the first on Enter', async () => {
  const w = overlay!
  expect(w.text()).toContain('Recent chats')
  expect(results()).toEqual(['New chatwriter', 'Tax returnAda'])

  await w.get('[data-testid="search-input"]').setValue('TAX')
  expect(w.text()).toContain('Search results')
  expect(results()).toEqual(['Tax returnAda'])

  await w.get('[data-testid="search-input"]').trigger('keydown', { key: 'Enter' })
  expect(select).toHaveBeenCalledWith('c-old')
  expect([navStore.tab, navStore.taskSearchOpen, navStore.taskQuery]).toEqual(['chat', false, ''])
})

it('shows "No matches", and Escape closes without opening', async () => {
  await overlay!.get('[data-testid="search-input"]').setValue('nothing like it')
  expect(overlay!.get('[data-testid="search-empty"]').text()).toBe('No matches')
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
  await nextTick()
  expect(navStore.taskSearchOpen).toBe(false)
  expect(select).not.toHaveBeenCalled()
})
