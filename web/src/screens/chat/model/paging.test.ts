// The open conversation's transcript a page at a time: the newest page, older pages until one
// is short, and pages that answer too late.
import { describe, expect, it, vi } from 'vitest'

// The shared stores reach the shell through the bridge: here, the scripted shell of the test.
vi.mock('@/bridge', () => import('./controller.fixtures').then((f) => f.scriptedBridge()))
import { CONV, OTHER, chat, message, settle, shell, startChat, texts, useScriptedShell } from './controller.fixtures'
import { NEWEST } from './transcript'

useScriptedShell()

describe('paging', () => {
  function fill(n: number): void {
    shell.messages.set(CONV, Array.from({ length: n }, (_, i) => message(CONV, i % 2 ? 'assistant' : 'user', `t${i}`)))
  }

  it('loads the newest page, then older pages until one is short', async () => {
    fill(120)
    await startChat()
    expect(chat.transcript).toHaveLength(50)
    expect(chat.transcript[0].raw).toBe('t70')
    expect(shell.argsOf('messages_for_page')[0]).toEqual({ conversationId: CONV, before: NEWEST, limit: 50 })
    chat.loadOlder()
    await settle()
    expect(chat.transcript).toHaveLength(100)
    chat.loadOlder()
    await settle()
    expect(chat.transcript).toHaveLength(120)
    expect(chat.transcript[0].raw).toBe('t0')
    expect(chat.state.olderMayExist).toBe(false)
    chat.loadOlder()
    await settle()
    expect(shell.count('messages_for_page')).toBe(3)
  })

  it('drops a page that answers after another conversation was selected', async () => {
    fill(3)
    shell.messages.set(OTHER, [message(OTHER, 'user', 'other')])
    const first = shell.hold('messages_for_page')
    await startChat()
    chat.select(OTHER)
    await settle()
    first.resolve(shell.messages.get(CONV))
    await settle()
    expect(texts()).toEqual(['user:other'])
  })
})
