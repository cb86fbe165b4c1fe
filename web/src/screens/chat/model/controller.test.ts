// The chat controller's wiring, driven through a scripted shell: the conversation list, the
// shared stores other pages use, a model picked before the conversation existed, and the old
// archive list.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

// The shared stores reach the shell through the bridge: here, the scripted shell of the test.
vi.mock('@/bridge', () => import('./controller.fixtures').then((f) => f.scriptedBridge()))
import { agentsChanged, agentsStore } from '@/stores/agents'
import { conversationsStore, pinConversation, removeConversation, select } from '@/stores/conversations'
import { navStore, openTab } from '@/stores/nav'
import { setEffort, setShowThinking } from '@/stores/preferences'
import { useStorageBackend } from '@/logic/storage'
import { MemoryStorage } from '@/testing/memoryStorage'
import { CONV, OTHER, chat, message, meta, settle, shell, startChat, started, useScriptedShell } from './controller.fixtures'
import { pendingModels } from './pendingModels'

useScriptedShell()

describe('the list', () => {
  it('pin re-sorts, delete of the open one selects the next of the agent', async () => {
    await startChat()
    expect(conversationsStore.items.map((c) => c.id)).toEqual([CONV, OTHER])
    await pinConversation(OTHER, true)
    expect(conversationsStore.items.map((c) => c.id)).toEqual([OTHER, CONV])
    expect(conversationsStore.activeId).toBe(CONV)
    await removeConversation(CONV)
    expect(conversationsStore.items.map((c) => c.id)).toEqual([OTHER])
    expect(conversationsStore.activeId).toBe(OTHER)
  })

  it('a failed change leaves the list as it was', async () => {
    await startChat()
    shell.answers.pin_conversation = () => Promise.reject('locked')
    await pinConversation(OTHER, true)
    expect(conversationsStore.items.map((c) => [c.id, c.pinned])).toEqual([
      [CONV, false],
      [OTHER, false],
    ])
  })

  it('a first message without an open conversation creates one for the selected agent', async () => {
    shell.lists = []
    await startChat()
    expect(conversationsStore.activeId).toBe(null)
    shell.answers.send_chat = { run_id: 'r1', user_message: message('agent:main:new', 'user', 'hey') }
    await chat.send('hey')
    expect(shell.argsOf('create_conversation')).toEqual([{ title: null, agentId: 'main' }])
    expect(conversationsStore.activeId).toBe('agent:main:new')
    expect(shell.argsOf('send_chat')[0]).toMatchObject({ conversationId: 'agent:main:new', message: 'hey', thinking: true, effort: 'default' })
  })
})

describe('the shared stores', () => {
  const pageOf = () => shell.argsOf('messages_for_page').map((a) => a.conversationId)

  it('select(id) from another page, before the chat runs, opens the chat tab with that conversation', async () => {
    openTab('cron')
    select(OTHER)
    expect([navStore.tab, conversationsStore.activeId]).toEqual(['chat', OTHER])
    await startChat()
    expect(conversationsStore.activeId).toBe(OTHER)
    expect(pageOf()).toEqual([OTHER])
  })

  it('select(id) from another page while the chat runs opens it there; an unknown id falls back to the first', async () => {
    await startChat()
    openTab('cron')
    select(OTHER)
    await settle()
    expect([navStore.tab, conversationsStore.activeId]).toEqual(['chat', OTHER])
    expect(pageOf()).toEqual([CONV, OTHER])

    chat.dispose()
    select('agent:main:gone')
    await startChat()
    expect(conversationsStore.activeId).toBe(CONV)
  })

  it('an agents change on another page makes the chat read the agents again', async () => {
    await startChat()
    const reads = () => shell.paramsOf('agents.list').length
    const before = reads()
    shell.gateway['agents.list'] = { agents: [{ id: 'main' }, { id: 'writer' }], defaultId: 'writer' }
    agentsChanged()
    await settle()
    expect(reads()).toBe(before + 1)
    expect([agentsStore.list.map((a) => a.id), agentsStore.defaultId]).toEqual([['main', 'writer'], 'writer'])
  })

  it('thinking and effort set on a settings page go with the next message', async () => {
    await startChat()
    setShowThinking(false)
    setEffort('low')
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    expect(shell.argsOf('send_chat')[0]).toMatchObject({ thinking: false, effort: 'low' })
  })
})

describe('a model picked before the conversation existed', () => {
  const PICKED = 'velmora/deepseek-v4-flash'
  beforeEach(() => pendingModels.clear())
  afterEach(() => pendingModels.clear())

  const sent = () => shell.calls.map((c) => c.cmd).filter((c) => ['create_conversation', 'switch_session_model', 'send_chat'].includes(c))

  it('switches the new conversation before its first message is sent, and only then', async () => {
    shell.lists = []
    await startChat()
    pendingModels.set('main', PICKED)
    shell.answers.send_chat = { run_id: 'r1', user_message: message('agent:main:new', 'user', 'hey') }
    await chat.send('hey')
    expect(sent()).toEqual(['create_conversation', 'switch_session_model', 'send_chat'])
    expect(shell.argsOf('switch_session_model')).toEqual([{ sessionKey: 'agent:main:new', modelRef: PICKED }])
    expect(pendingModels.get('main')).toBeNull()
    shell.chat({ runId: 'r1', sessionKey: 'agent:main:new', state: 'final' })
    await chat.send('again')
    expect(shell.count('switch_session_model')).toBe(1)
  })

  it.each([
    ['no messages', 0, 1],
    ['messages', 3, 0],
  ])('an open conversation with %s is switched %d times', async (_, count, switches) => {
    shell.lists = [meta(CONV, { message_count: count })]
    await startChat()
    pendingModels.set('main', PICKED)
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    expect(shell.count('switch_session_model')).toBe(switches)
    expect(shell.count('send_chat')).toBe(1)
  })

  it('a failed switch sends nothing and returns the message to the composer', async () => {
    shell.lists = []
    await startChat()
    pendingModels.set('main', PICKED)
    shell.answers.switch_session_model = () => Promise.reject('backend unreachable: timed out waiting for the model switch command')
    const attachment = { path: '/tmp/a.txt', name: 'a.txt' }
    await chat.send('hey', [attachment])
    expect(shell.count('send_chat')).toBe(0)
    expect(chat.state.composer.text).toBe('hey')
    expect(chat.state.composer.attachments).toEqual([attachment])
    expect(chat.state.composerNotice).not.toBe('')
    expect(pendingModels.get('main')).toBe(PICKED)
  })
})

describe('the old archive list', () => {
  it('archives the conversations of the old list it knows, then drops the key', async () => {
    const storage = new MemoryStorage()
    const store = storage.items
    store.set('vel.tasks.archived', JSON.stringify([OTHER, 'agent:main:gone', 7]))
    useStorageBackend(storage)
    try {
      await startChat()
      expect(shell.argsOf('archive_conversation')).toEqual([{ id: OTHER, archived: true }])
      expect(store.has('vel.tasks.archived')).toBe(false)
      expect(shell.count('list_conversations_page')).toBeGreaterThanOrEqual(2)
    } finally {
      useStorageBackend(undefined)
    }
  })
})
