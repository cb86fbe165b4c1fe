// The scheduled-output poller: the stored tail merged into the open conversation, and the list
// read only while no change of it is in flight.
import { describe, expect, it, vi } from 'vitest'

// The shared stores reach the shell through the bridge: here, the scripted shell of the test.
vi.mock('@/bridge', () => import('./controller.fixtures').then((f) => f.scriptedBridge()))
import { conversationsStore, renameConversation } from '@/stores/conversations'
import { CONV, OTHER, chat, message, meta, settle, shell, startChat, useScriptedShell } from './controller.fixtures'

useScriptedShell()

// Reads of the list's rows (an empty page only reads its marks).
const wholeReads = () => shell.argsOf('list_conversations_page').filter((a) => (a.limit as number) > 0).length

describe('the output-sync poller', () => {
  it('merges the stored reply over the provisional bubble and appends a new scheduled output', async () => {
    await startChat()
    shell.answers.send_chat = (args: { message: string }) => {
      const user = message(CONV, 'user', args.message)
      shell.messages.set(CONV, [user])
      return { run_id: 'r1', user_message: user }
    }
    await chat.send('hi')
    shell.chat({ runId: 'r1', state: 'final', deltaText: 'the answer' })
    const provisional = chat.transcript[1].id
    expect(provisional).toMatch(/^streaming-/)
    // The native side stored the reply and a scheduled output arrived after it.
    const reply = message(CONV, 'assistant', 'the answer', { created_at_ms: Date.now() + 50 })
    const output = message(CONV, 'assistant', 'scheduled output')
    shell.messages.get(CONV)!.push(reply, output)
    shell.lists = [meta(CONV, { message_count: 3 }), meta(OTHER)]
    await chat.pollPass()
    expect(chat.transcript.map((b) => b.id)).toEqual([chat.transcript[0].id, reply.id, output.id])
    expect(conversationsStore.items.find((c) => c.id === CONV)?.messageCount).toBe(3)
  })

  it('reads the list only when no list change of the page is in flight', async () => {
    await startChat()
    const rename = shell.hold('rename_conversation')
    void renameConversation(CONV, 'Renamed')
    const before = shell.count('list_conversations_page')
    const pass = chat.pollPass()
    await settle()
    expect(shell.count('list_conversations_page')).toBe(before)
    const rowsBefore = wholeReads()
    shell.lists = [meta(CONV, { title: 'Renamed' }), meta(OTHER)]
    rename.resolve(null)
    await pass
    expect(wholeReads()).toBe(rowsBefore + 1)
    expect(conversationsStore.items.find((c) => c.id === CONV)?.title).toBe('Renamed')
  })

  it('reads the whole list again only when the store was written to since the last read', async () => {
    await startChat()
    await chat.pollPass()
    const before = wholeReads()
    await chat.pollPass()
    await chat.pollPass()
    expect(wholeReads()).toBe(before)

    shell.lists = [meta(CONV, { title: 'Renamed elsewhere' }), meta(OTHER)]
    await chat.pollPass()
    expect(wholeReads()).toBe(before + 1)
    expect(conversationsStore.items.find((c) => c.id === CONV)?.title).toBe('Renamed elsewhere')
    await chat.pollPass()
    expect(wholeReads()).toBe(before + 1)

    // An import that touched a conversation reads it whatever the mark says.
    shell.syncResult = { ...shell.syncResult, conversationIds: [CONV] }
    await chat.pollPass()
    expect(wholeReads()).toBe(before + 2)
  })
})
