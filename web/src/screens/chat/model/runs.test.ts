// A run from send to its end: the step over its events (a table), then the controller with a
// scripted shell: streaming into one bubble, the run id from events or from send_chat, failed
// sends, empty ends, and what the gateway gets for attachments.
import { describe, expect, it, vi } from 'vitest'

// The shared stores reach the shell through the bridge: here, the scripted shell of the test.
vi.mock('@/bridge', () => import('./controller.fixtures').then((f) => f.scriptedBridge()))
import type { ChatEvent } from '@/bridge'
import { activityStore } from '@/stores/activity'
import { conversationsStore, removeConversation } from '@/stores/conversations'
import { useStorageBackend } from '@/logic/storage'
import { MemoryStorage } from '@/testing/memoryStorage'
import { CONV, OTHER, chat, message, settle, shell, startChat, started, texts, useScriptedShell } from './controller.fixtures'
import { findRun, newRun, stepRun, type RunEvent, type RunProgress, type RunStep } from './runs'

useScriptedShell()

describe('one step of a run', () => {
  const NOW = 9_000
  const RUN: RunProgress = { runId: 'r1', text: 'Hel', thinking: 'plan', lastEventAt: 100, stopping: false }
  const UNBOUND: RunProgress = { ...RUN, runId: null }
  const STOPPING: RunProgress = { ...UNBOUND, stopping: true }
  const chatEvent = (e: Partial<Extract<RunEvent, { kind: 'chat' }>> = {}): RunEvent => ({ kind: 'chat', runId: 'r1', state: 'delta', deltaText: '', ...e })
  const thinking = (text: string, runId = 'r1'): RunEvent => ({ kind: 'thinking', runId, text })

  it.each<[string, RunProgress | undefined, RunEvent, boolean, RunStep]>([
    ['an ignored run id changes nothing', RUN, chatEvent({ deltaText: 'lo' }), true, { action: { kind: 'nothing' } }],
    ['an event of no known run changes nothing', undefined, chatEvent({ deltaText: 'lo' }), false, { action: { kind: 'nothing' } }],
    ['a delta appends and redraws the text', RUN, chatEvent({ deltaText: 'lo' }), false,
      { run: { ...RUN, text: 'Hello', lastEventAt: NOW }, action: { kind: 'redraw', part: 'text' } }],
    ['the first event binds its run id', UNBOUND, chatEvent({ runId: 'r7', deltaText: 'lo' }), false,
      { run: { ...RUN, runId: 'r7', text: 'Hello', lastEventAt: NOW }, action: { kind: 'redraw', part: 'text' } }],
    ['a bound run id stays when another one comes', RUN, chatEvent({ runId: 'r2', deltaText: '!' }), false,
      { run: { ...RUN, text: 'Hel!', lastEventAt: NOW }, action: { kind: 'redraw', part: 'text' } }],
    ['replace puts the delta in place of the text', RUN, chatEvent({ deltaText: 'Bye', replace: true }), false,
      { run: { ...RUN, text: 'Bye', lastEventAt: NOW }, action: { kind: 'redraw', part: 'text' } }],
    ['an empty replace clears the text', RUN, chatEvent({ replace: true }), false,
      { run: { ...RUN, text: '', lastEventAt: NOW }, action: { kind: 'redraw', part: 'text' } }],
    ['a delta without text keeps the text and counts as a sign of life', RUN, chatEvent({ deltaText: undefined }), false,
      { run: { ...RUN, lastEventAt: NOW }, action: { kind: 'redraw', part: 'text' } }],
    ['a final appends its text and finishes', RUN, chatEvent({ state: 'final', deltaText: 'lo' }), false,
      { run: { ...RUN, text: 'Hello', lastEventAt: NOW }, action: { kind: 'finish', state: 'final' } }],
    ['a final may replace the text too', RUN, chatEvent({ state: 'final', deltaText: 'Done', replace: true }), false,
      { run: { ...RUN, text: 'Done', lastEventAt: NOW }, action: { kind: 'finish', state: 'final' } }],
    ['an error finishes as an error', UNBOUND, chatEvent({ state: 'error' }), false,
      { run: { ...RUN, lastEventAt: NOW }, action: { kind: 'finish', state: 'error' } }],
    ['an abort finishes as aborted', RUN, chatEvent({ state: 'aborted' }), false,
      { run: { ...RUN, lastEventAt: NOW }, action: { kind: 'finish', state: 'aborted' } }],
    ['reasoning replaces the reasoning so far and redraws it', RUN, thinking('plan, then act'), false,
      { run: { ...RUN, thinking: 'plan, then act', lastEventAt: NOW }, action: { kind: 'redraw', part: 'thinking' } }],
    ['reasoning does not bind the run id', UNBOUND, thinking('x', 'r9'), false,
      { run: { ...UNBOUND, thinking: 'x', lastEventAt: NOW }, action: { kind: 'redraw', part: 'thinking' } }],
    ['a chat event of a run being stopped binds its id and goes to stopping with the clean-up', STOPPING,
      chatEvent({ runId: 'r3', state: 'final', deltaText: 'late' }), false,
      { run: { ...STOPPING, runId: 'r3' }, action: { kind: 'stopping', cleanUp: true } }],
    ['reasoning of a run being stopped binds its id and goes to stopping without the clean-up', STOPPING, thinking('late', 'r3'), false,
      { run: { ...STOPPING, runId: 'r3' }, action: { kind: 'stopping', cleanUp: false } }],
    ['a run being stopped keeps the id it has', { ...STOPPING, runId: 'r1' }, chatEvent({ runId: 'r2' }), false,
      { run: { ...STOPPING, runId: 'r1' }, action: { kind: 'stopping', cleanUp: true } }],
    ['an ignored event of a run being stopped changes nothing', STOPPING, chatEvent({ runId: 'r3' }), true, { action: { kind: 'nothing' } }],
  ])('%s', (_, run, event, ignored, step) => {
    // A frozen input: the step returns a new progress and leaves the run as it was.
    expect(stepRun(run && Object.freeze({ ...run }), event, NOW, ignored)).toEqual(step)
  })
})

describe('the run of an event', () => {
  it('is the run of its conversation, else the one bound to its run id', () => {
    const ports = { uuid8: () => '00000000', now: () => 0 }
    const bound = { ...newRun(CONV, ports), runId: 'r1' }
    const unbound = newRun(OTHER, ports)
    const runs = new Map([
      [CONV, bound],
      [OTHER, unbound],
    ])
    expect(findRun(runs, OTHER, 'r1')).toBe(unbound)
    expect(findRun(runs, 'agent:main:elsewhere', 'r1')).toBe(bound)
    expect(findRun(runs, 'agent:main:elsewhere', 'r2')).toBeUndefined()
    expect(findRun(runs, 'agent:main:elsewhere', '')).toBeUndefined()
  })
})

describe('a run', () => {
  it('streams deltas into one bubble, replaces on replace:true, and finishes as a provisional final', async () => {
    await startChat()
    const send = shell.hold('send_chat')
    void chat.send('hello')
    await settle()
    expect(texts()).toEqual(['user:hello', 'assistant:'])
    expect(activityStore.runningIds.has(CONV)).toBe(true)

    // An event before send_chat answered binds the run id.
    shell.chat({ runId: 'r1', deltaText: 'Hel' })
    shell.chat({ runId: 'r1', deltaText: 'lo' })
    expect(texts()).toEqual(['user:hello', 'assistant:Hello'])
    send.resolve(started('r1', 'hello'))
    await settle()
    expect(chat.transcript[0].id).toMatch(/^m\d+$/) // the stored user message
    expect(shell.count('cancel_chat')).toBe(0)

    shell.chat({ runId: 'r1', deltaText: 'Goodbye', replace: true })
    expect(texts()[1]).toBe('assistant:Goodbye')
    shell.chat({ runId: 'r1', state: 'final', deltaText: '!' })
    const reply = chat.transcript[1]
    expect(reply.raw).toBe('Goodbye!')
    expect(reply.provisionalFinalized).toBe(true)
    expect(activityStore.runningIds.size).toBe(0)
    expect(conversationsStore.items.find((c) => c.id === CONV)?.messageCount).toBe(2)
    // The title came from the first message.
    expect(shell.argsOf('rename_conversation')).toEqual([{ id: CONV, title: 'hello' }])
  })

  it('a different run id from send_chat cancels the one events had bound and keeps the returned one', async () => {
    await startChat()
    const send = shell.hold('send_chat')
    void chat.send('hi')
    await settle()
    shell.chat({ runId: 'early', deltaText: 'x' })
    send.resolve(started('late', 'hi'))
    await settle()
    expect(shell.argsOf('cancel_chat')).toEqual([{ runId: 'early' }])
    shell.chat({ runId: 'early', deltaText: 'ignored' })
    shell.chat({ runId: 'late', deltaText: 'y', state: 'final' })
    expect(texts()[1]).toBe('assistant:xy')
  })

  it('a failed send shows the warning in the reply bubble and ends the run', async () => {
    await startChat()
    shell.answers.send_chat = () => Promise.reject('boom')
    await chat.send('hi')
    await settle()
    expect(texts()).toEqual(['user:hi', 'assistant:\u26a0\ufe0f boom'])
    expect(activityStore.runningIds.size).toBe(0)
  })

  it('a send_chat answer for a run no longer tracked cancels it and deletes its user message', async () => {
    await startChat()
    const send = shell.hold('send_chat')
    void chat.send('hi')
    await settle()
    shell.answers.delete_conversation = null
    await removeConversation(CONV)
    const user = message(CONV, 'user', 'hi')
    send.resolve({ run_id: 'r9', user_message: user })
    await settle()
    expect(shell.argsOf('cancel_chat')).toEqual([{ runId: 'r9' }])
    expect(shell.argsOf('delete_message')).toEqual([{ conversationId: CONV, messageId: user.id }])
  })

  it.each([
    ['error', 'The assistant response failed.'],
    ['aborted', 'Stopped.'],
  ])('an empty %s end shows its text', async (state, text) => {
    await startChat()
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    await settle()
    shell.chat({ runId: 'r1', state: state as ChatEvent['state'] })
    expect(texts()[1]).toBe(`assistant:\u26a0\ufe0f ${text}`)
  })
})

describe('attachments', () => {
  it('the gateway gets the text with the attachment manifest; the stored message keeps the typed text', async () => {
    await startChat()
    shell.answers.send_chat = started('r1', 'see the report')
    const pdf = { type: 'file', mimeType: 'application/pdf', fileName: 'q3.pdf', path: '/home/ann/q3.pdf', sizeBytes: 4096 }
    await chat.send('see the report', [pdf])
    shell.chat({ runId: 'r1', state: 'final', deltaText: 'ok' })
    await chat.send('', [pdf])
    const [withText, alone] = shell.argsOf('send_chat')
    expect(withText).toMatchObject({ conversationId: CONV, message: 'see the report', attachments: [pdf] })
    expect(withText.gatewayMessage).toMatch(/^see the report\n\nAttachment manifest:\n/)
    expect(withText.gatewayMessage).toContain('\n  path: /home/ann/q3.pdf\n')
    expect(withText.gatewayMessage).toContain('\n  suggested_handling: inspect page count/metadata first; read selected pages only')
    expect(alone).toMatchObject({ message: '', attachments: [pdf] })
    expect(alone.gatewayMessage).toMatch(/^Attachment manifest:\n/)
  })

  it('without attachments no separate gateway text is sent', async () => {
    await startChat()
    shell.answers.send_chat = started('r1', 'plain')
    await chat.send('plain')
    expect(shell.argsOf('send_chat')[0]).not.toHaveProperty('gatewayMessage')
  })

  it('the platform tag reaches the composer', async () => {
    shell.answers.platform_tag = 'macos'
    await startChat()
    expect(chat.state.platform).toBe('macos')
  })

  it("deleting a conversation forgets its composer history", async () => {
    const storage = new MemoryStorage()
    const store = storage.items
    store.set('vel.composerHistory', JSON.stringify({ [CONV]: ['hello'], [OTHER]: ['kept'] }))
    useStorageBackend(storage)
    try {
      await startChat()
      await removeConversation(CONV)
      expect(JSON.parse(store.get('vel.composerHistory')!)).toEqual({ [OTHER]: ['kept'] })
    } finally {
      useStorageBackend(undefined)
    }
  })
})
