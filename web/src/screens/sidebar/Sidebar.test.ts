// @vitest-environment happy-dom
// The sidebar as drawn over filled stores, with the conversation actions as spies: the armed
// delete, renaming, the filter menu and its stored layout, and the windowed list.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const actions = vi.hoisted(() => ({
  select: vi.fn(),
  newChat: vi.fn(),
  rename: vi.fn(async () => undefined),
  remove: vi.fn(async () => undefined),
  pin: vi.fn(async () => undefined),
  archive: vi.fn(async () => undefined),
  selectAgent: vi.fn(),
}))
vi.mock('@/stores/conversations', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/stores/conversations')>()),
  select: actions.select,
  newChat: actions.newChat,
  renameConversation: actions.rename,
  removeConversation: actions.remove,
  pinConversation: actions.pin,
  archiveConversation: actions.archive,
  selectAgent: actions.selectAgent,
}))
import { nextTick } from 'vue'
import { setRunning } from '@/stores/activity'
import { seedAgentsForTest } from '@/stores/agents'
import { setAppVersion } from '@/stores/app'
import { seedConversationsForTest, type ConversationEntry } from '@/stores/conversations'
import { useStorageBackend } from '@/logic/storage'
import { navStore, seedNavForTest, setTaskFilter } from '@/stores/nav'
import Sidebar from './Sidebar.vue'
import { MemoryStorage } from '@/testing/memoryStorage'

const NOW = Date.parse('2026-12-15T10:00:00Z')
const conv = (id: string, title: string, extra: Partial<ConversationEntry> = {}): ConversationEntry => ({
  id,
  title,
  messageCount: 2,
  updatedAtMs: NOW - 60_000,
  agentId: 'main',
  pinned: false,
  archived: false,
  ...extra,
})

let storage: MemoryStorage
let wrapper: VueWrapper | null = null

beforeEach(() => {
  storage = new MemoryStorage()
  useStorageBackend(storage)
  for (const spy of Object.values(actions)) spy.mockClear()
  seedAgentsForTest({ list: [{ id: 'main', identity: { name: 'Ada' } }], defaultId: 'main' })
  seedConversationsForTest({
    items: [conv('c1', 'Quarterly plan'), conv('c2', 'Recipes', { messageCount: 1 })],
    selectedAgentId: 'main',
    activeId: null,
    listComplete: true,
  })
  setAppVersion('0.6.48')
  setRunning(new Set<string>())
  seedNavForTest({ tab: 'chat', taskFilter: 'active', taskGroupBy: 'agent', taskQuery: '', taskSearchOpen: false })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  useStorageBackend(undefined)
})

function show(): VueWrapper {
  wrapper = mount(Sidebar, { attachTo: document.body })
  return wrapper
}

const row = (w: VueWrapper, id: string) => w.get(`[data-testid="sidebar-row"][data-id="${id}"]`)

describe('rows', () => {
  it('delete needs a second click, and leaving the row in between disarms it', async () => {
    const w = show()
    const del = () => row(w, 'c1').get('[data-testid="sidebar-row-delete"]')

    await del().trigger('click')
    expect(del().attributes('data-armed')).toBe('true')
    expect(del().text()).toBe('Confirm?')
    await row(w, 'c1').trigger('pointerleave')
    expect(del().attributes('data-armed')).toBe('false')

    await del().trigger('click')
    await del().trigger('click')
    expect(actions.remove).toHaveBeenCalledTimes(1)
    expect(actions.remove).toHaveBeenCalledWith('c1')
    expect(del().attributes('data-armed')).toBe('false')
  })

  it.each([
    ['Enter stores the trimmed title', '  Plan for Q1  ', 'enter', 'Plan for Q1'],
    ['Save stores it too', 'Plan', 'save', 'Plan'],
    ['a blank title is not stored', '   ', 'enter', null],
    ['Escape leaves it', 'Changed', 'escape', null],
  ] as const)('rename: %s', async (_, typed, how, stored) => {
    const w = show()
    await row(w, 'c1').get('[data-testid="sidebar-row-rename"]').trigger('click')
    await flushPromises()
    const field = row(w, 'c1').get<HTMLInputElement>('[data-testid="sidebar-row-rename-input"]')
    expect(field.element.value).toBe('Quarterly plan')
    expect(document.activeElement).toBe(field.element)
    expect([field.element.selectionStart, field.element.selectionEnd]).toEqual([0, 'Quarterly plan'.length])

    await field.setValue(typed)
    if (how === 'save') await row(w, 'c1').get('[data-testid="sidebar-row-rename-save"]').trigger('click')
    else await field.trigger('keydown', { key: how === 'enter' ? 'Enter' : 'Escape' })

    expect(row(w, 'c1').find('[data-testid="sidebar-row-rename-input"]').exists()).toBe(false)
    if (stored === null) expect(actions.rename).not.toHaveBeenCalled()
    else expect(actions.rename).toHaveBeenCalledWith('c1', stored)
  })

  it('a row shows its count, and a running one "Generating…" and its agent the spinner', async () => {
    setRunning(new Set(['c2']))
    const w = show()
    expect(row(w, 'c1').text()).toContain('2 messages')
    expect(row(w, 'c1').attributes('data-mark')).toBe('idle')
    expect(row(w, 'c2').text()).toContain('Generating…')
    expect(row(w, 'c2').attributes('data-mark')).toBe('running')
    const header = w.get('[data-testid="sidebar-group"][data-key="main"] [data-testid="sidebar-group-header"]')
    expect(header.text()).toContain('Ada')
    expect(header.text()).toContain('Default')
    expect(header.find('[title="Generating…"]').exists()).toBe(true)
  })
})

describe('agent groups', () => {
  it('a header click expands and selects its agent; the chevron toggles; the selected agent stays open', async () => {
    seedAgentsForTest({ list: [{ id: 'main', identity: { name: 'Ada' } }, { id: 'writer', name: 'Writer' }] })
    seedConversationsForTest({ items: [conv('c1', 'Plan'), conv('w1', 'Draft', { agentId: 'writer' })] })
    const w = show()
    const group = (key: string) => w.get(`[data-testid="sidebar-group"][data-key="${key}"]`)
    const rowsOf = (key: string) => group(key).findAll('[data-testid="sidebar-row"]').map((r) => r.attributes('data-id'))
    expect([rowsOf('main'), rowsOf('writer')]).toEqual([['c1'], []])

    await group('writer').get('[data-testid="sidebar-group-header"]').trigger('click')
    expect(actions.selectAgent).toHaveBeenCalledWith('writer')
    expect(rowsOf('writer')).toEqual(['w1'])
    await group('writer').get('[data-testid="sidebar-group-toggle"]').trigger('click')
    expect(rowsOf('writer')).toEqual([])
    expect(actions.selectAgent).toHaveBeenCalledTimes(1)

    await group('main').get('[data-testid="sidebar-group-toggle"]').trigger('click')
    expect(rowsOf('main')).toEqual(['c1'])
  })

  it('collapsed, rows show only their marks, titled with the agent and the title', async () => {
    storage.setItem('vel.chat.layout', JSON.stringify({ sidebarCollapsed: true }))
    const w = show()
    expect(w.get('[data-testid="sidebar"]').attributes('data-collapsed')).toBe('true')
    expect(row(w, 'c1').find('[data-testid="sidebar-row-title"]').exists()).toBe(false)
    expect(row(w, 'c1').find('[data-testid="sidebar-row-delete"]').exists()).toBe(false)
    expect(row(w, 'c1').get('button').attributes('title')).toBe('Ada / Quarterly plan')
  })
})

describe('filter menu and stored layout', () => {
  it('a choice closes the menu and rewrites the layout object, keeping the fields of others', async () => {
    storage.setItem('vel.chat.layout', JSON.stringify({ workspaceWidth: 500, sidebarWidth: 300, taskGroupBy: 'date' }))
    const w = show()
    expect(navStore.taskGroupBy).toBe('date')
    expect(w.get('[data-testid="sidebar"]').attributes('style')).toContain('width: 300px')
    const menu = () => w.find('[role="menu"]')

    await w.get('[data-testid="sidebar-filter-menu"]').trigger('click')
    expect(menu().exists()).toBe(true)
    await w.get('[data-testid="sidebar-filter-archived"]').trigger('click')
    await nextTick()
    expect(menu().exists()).toBe(false)
    expect(JSON.parse(storage.getItem('vel.chat.layout')!)).toEqual({
      workspaceWidth: 500,
      sidebarWidth: 300,
      sidebarCollapsed: false,
      taskFilter: 'archived',
      taskGroupBy: 'date',
    })
    expect(w.get('[data-testid="sidebar-empty"]').text()).toBe('No archived chats')
    expect(w.get('[data-testid="sidebar-filter-menu"]').attributes('data-changed')).toBe('true')

    // Escape and a click outside close it without a choice.
    await w.get('[data-testid="sidebar-filter-menu"]').trigger('click')
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await nextTick()
    expect(menu().exists()).toBe(false)
    await w.get('[data-testid="sidebar-filter-menu"]').trigger('click')
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await nextTick()
    expect(menu().exists()).toBe(false)
  })
})

describe('long lists', () => {
  it('draw only the rows in view; scrolling brings the last one, under a correct header', async () => {
    seedConversationsForTest({ items: Array.from({ length: 10_000 }, (_, i) => conv(`c${i}`, `Conversation ${i}`)) })
    seedAgentsForTest({ list: [{ id: 'main' }, { id: 'writer' }] })
    const w = show()
    const drawn = () => w.findAll('[data-testid="sidebar-row"]')
    expect(drawn().length).toBeGreaterThan(0)
    expect(drawn().length).toBeLessThan(60)
    expect(w.findAll('[data-testid="sidebar-group"]').map((g) => g.attributes('data-key'))).toEqual(['main', 'writer'])
    expect(w.get('[data-testid="sidebar-group"][data-key="main"] [data-testid="sidebar-group-count"]').text()).toBe('10000')

    const list = w.get('[data-testid="sidebar-list-agent"]')
    list.element.scrollTop = 10_000 * 52
    await list.trigger('scroll')
    const ids = drawn().map((r) => r.attributes('data-id'))
    expect(ids).toContain('c9999')
    expect(ids).not.toContain('c0')
    expect(ids.length).toBeLessThan(60)
  })
})

describe('a list still coming in pages', () => {
  it('says no list or group is empty until the last page is in', async () => {
    seedAgentsForTest({ list: [{ id: 'main' }, { id: 'writer' }] })
    seedConversationsForTest({ items: [conv('c1', 'Plan')], listComplete: false })
    setTaskFilter('archived')
    const w = show()
    expect(w.find('[data-testid="sidebar-empty"]').exists()).toBe(false)
    setTaskFilter('active')
    await nextTick()
    const writer = () => w.get('[data-testid="sidebar-group"][data-key="writer"]')
    await writer().get('[data-testid="sidebar-group-toggle"]').trigger('click')
    expect(writer().text()).not.toContain('No conversations')

    seedConversationsForTest({ listComplete: true })
    await nextTick()
    expect(writer().text()).toContain('No conversations')
    setTaskFilter('archived')
    await nextTick()
    expect(w.get('[data-testid="sidebar-empty"]').text()).toBe('No archived chats')
  })
})
