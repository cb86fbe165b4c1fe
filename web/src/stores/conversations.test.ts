// The selection the store owns and the chat follows: what a choice, a new chat, a change of agent
// and a deletion leave in the store, and which of them count as a choice.
import { beforeEach, describe, expect, it, vi } from 'vitest'

// The deletion is made on the native side first; it succeeds here.
vi.mock('@/bridge', () => ({ invoke: vi.fn(async () => null) }))
import { conversationsStore, newChat, removeConversation, seedConversationsForTest, select, selectAgent, type ConversationEntry } from './conversations'
import { navStore, openTab } from './nav'
import { seedUnreadForTest, unreadStore } from './unread'

const conv = (id: string, agentId: string): ConversationEntry => ({
  id,
  title: id,
  messageCount: 1,
  updatedAtMs: 0,
  agentId,
  pinned: false,
  archived: false,
})

beforeEach(() => {
  seedConversationsForTest({
    items: [conv('a1', 'ann'), conv('b1', 'bob'), conv('a2', 'ann')],
    activeId: null,
    selectedAgentId: null,
  })
  openTab('cron')
  seedUnreadForTest({ conversationIds: ['a1'] })
})

// The store's selection, and how many choices a step counted.
function after(step: () => unknown) {
  const before = conversationsStore.selections
  const removed = conversationsStore.removed.length
  return Promise.resolve(step()).then(() => ({
    open: conversationsStore.activeId,
    agent: conversationsStore.selectedAgentId,
    choices: conversationsStore.selections - before,
    removed: conversationsStore.removed.slice(removed),
  }))
}

describe('the selection', () => {
  it('a choice opens the chat on the conversation, takes its agent and its unread mark, and counts again for the one open', async () => {
    expect(await after(() => select('a1'))).toEqual({ open: 'a1', agent: 'ann', choices: 1, removed: [] })
    expect([navStore.tab, unreadStore.conversationIds]).toEqual(['chat', []])
    expect(await after(() => select('a1'))).toMatchObject({ open: 'a1', choices: 1 })
  })

  it.each([
    ['a new chat closes the open one and keeps its agent', () => newChat(), { open: null, agent: 'ann', choices: 1 }],
    ['another agent closes the open one', () => selectAgent('bob'), { open: null, agent: 'bob', choices: 1 }],
    ['deleting the open one opens another of its agent', () => removeConversation('a1'), { open: 'a2', agent: 'ann', choices: 1, removed: ['a1'] }],
    ['deleting another leaves the open one', () => removeConversation('b1'), { open: 'a1', agent: 'ann', choices: 0, removed: ['b1'] }],
  ] as const)('%s', async (_, step, expected) => {
    select('a1')
    expect(await after(step)).toMatchObject(expected)
  })

  it('deleting the last open one of its agent leaves none open, without a choice to follow', async () => {
    select('b1')
    expect(await after(() => removeConversation('b1'))).toEqual({ open: null, agent: 'bob', choices: 0, removed: ['b1'] })
  })

  it('another agent with none open only changes the agent', async () => {
    expect(await after(() => selectAgent('bob'))).toEqual({ open: null, agent: 'bob', choices: 0, removed: [] })
  })
})
