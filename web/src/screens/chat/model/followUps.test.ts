// Follow-ups: queued behind a run up to the limit, edited or removed, started one by one; and
// the drafts a message comes back to.
import { afterEach, describe, expect, it, vi } from 'vitest'

// The shared stores reach the shell through the bridge: here, the scripted shell of the test.
vi.mock('@/bridge', () => import('./controller.fixtures').then((f) => f.scriptedBridge()))
import { CONV, OTHER, chat, settle, shell, startChat, started, useScriptedShell } from './controller.fixtures'
import { FOLLOW_UP_LIMIT } from './followUps'
import { pendingModels } from './pendingModels'

useScriptedShell()

describe('follow-ups', () => {
  it('queue during a run and start one by one when it ends; the 21st comes back to the composer', async () => {
    await startChat()
    shell.answers.send_chat = (args: { message: string }) => started(`run-${args.message}`, args.message)
    await chat.send('first')
    for (let i = 1; i <= FOLLOW_UP_LIMIT; i++) await chat.send(`f${i}`)
    expect(chat.state.queues[CONV]).toHaveLength(FOLLOW_UP_LIMIT)
    await chat.send('one too many')
    expect(chat.state.queues[CONV]).toHaveLength(FOLLOW_UP_LIMIT)
    expect(chat.state.composer.text).toBe('one too many')
    expect(chat.state.composerNotice).toContain('20')

    chat.editFollowUp(CONV, chat.state.queues[CONV][0].id, 'f1 edited')
    chat.removeFollowUp(CONV, chat.state.queues[CONV][1].id)
    shell.chat({ runId: 'run-first', state: 'final', deltaText: 'done' })
    await settle()
    expect(shell.argsOf('send_chat').map((a) => a.message)).toEqual(['first', 'f1 edited'])
    expect(chat.state.queues[CONV]).toHaveLength(FOLLOW_UP_LIMIT - 2)
  })
})

describe('drafts', () => {
  const file = { path: '/tmp/a.txt', name: 'a.txt' }
  const empty = { text: '', attachments: [] }
  afterEach(() => pendingModels.clear())

  it('a conversation keeps what the composer held while another one was open', async () => {
    await startChat()
    Object.assign(chat.state.composer, { text: 'half typed', attachments: [file] })
    chat.select(OTHER)
    expect(chat.state.composer).toEqual(empty)
    chat.select(CONV)
    expect(chat.state.composer).toEqual({ text: 'half typed', attachments: [file] })
    chat.newChat()
    expect(chat.state.composer).toEqual(empty)
    chat.select(CONV)
    expect(chat.state.composer).toEqual({ text: 'half typed', attachments: [file] })
    // A composer emptied by hand leaves no draft behind.
    Object.assign(chat.state.composer, empty)
    chat.select(OTHER)
    chat.select(CONV)
    expect(chat.state.composer).toEqual(empty)
  })

  it("a message that comes back after another conversation opened goes in front of its own conversation's draft", async () => {
    await startChat()
    pendingModels.set('main', 'velmora/deepseek-v4-flash')
    const switching = shell.hold('switch_session_model')
    void chat.send('hey', [file])
    await settle()
    chat.state.composer.text = 'typed meanwhile'
    chat.select(OTHER)
    switching.reject('backend unreachable')
    await settle()
    expect(shell.count('send_chat')).toBe(0)
    expect(chat.state.composer).toEqual(empty)
    chat.select(CONV)
    expect(chat.state.composer).toEqual({ text: 'hey\ntyped meanwhile', attachments: [file] })
  })
})
