// Finished work while the user looks elsewhere: unread marks, the window's attention request
// and its end, once per finished run or set of imported scheduled outputs.
import { describe, expect, it, vi } from 'vitest'

// The shared stores reach the shell through the bridge: here, the scripted shell of the test.
vi.mock('@/bridge', () => import('./controller.fixtures').then((f) => f.scriptedBridge()))
import { unreadStore } from '@/stores/unread'
import { CONV, NO_SYNC, OTHER, chat, settle, shell, startChat, started, useScriptedShell } from './controller.fixtures'

useScriptedShell()

describe('unread and attention', () => {
  it('a final for another conversation marks it unread and asks for attention once', async () => {
    await startChat()
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    chat.select(OTHER)
    await settle()
    shell.chat({ runId: 'r1', state: 'final', deltaText: 'answer' })
    await settle()
    expect(unreadStore.conversationIds).toEqual([CONV])
    expect(shell.attention).toEqual([true])
    await vi.advanceTimersByTimeAsync(3000)
    expect(shell.attention).toEqual([true, true])
    // Focus ends the repetition and withdraws the request.
    shell.focusHandler?.(true)
    await settle()
    expect(shell.attention).toEqual([true, true, false])
    await vi.advanceTimersByTimeAsync(9000)
    expect(shell.attention).toEqual([true, true, false])
    // Selecting it clears the mark.
    chat.select(CONV)
    expect(unreadStore.conversationIds).toEqual([])
  })

  it('the same final twice notifies once; a focused window is not asked', async () => {
    await startChat()
    shell.focused = true
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    chat.select(OTHER)
    await settle()
    shell.chat({ runId: 'r1', state: 'final' })
    expect(unreadStore.notifiedKeys).toEqual([`chat:${CONV}:r1`])
    expect(unreadStore.conversationIds).toEqual([CONV])
    expect(shell.attention).toEqual([])
  })

  it('stops asking after 10 minutes', async () => {
    await startChat()
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    shell.chat({ runId: 'r1', state: 'final' })
    await settle()
    await vi.advanceTimersByTimeAsync(10 * 60 * 1000 + 3000)
    const asks = shell.attention.filter((a) => a).length
    expect(asks).toBe(200) // at once, then every 3 s until the limit
    expect(shell.attention.at(-1)).toBe(false)
  })
})

describe('imported scheduled outputs', () => {
  it('an import marks each conversation unread once per set of messages', async () => {
    await startChat()
    const imported = { ...NO_SYNC, imported: 2, conversationIds: [OTHER, OTHER], messageIds: ['b', 'a'] }
    shell.cronListener?.(imported)
    shell.cronListener?.({ ...imported, messageIds: ['a', 'b'] })
    expect(unreadStore.notifiedKeys).toEqual([`cron:${OTHER}:a,b`])
    expect(unreadStore.conversationIds).toEqual([OTHER])
  })
})
