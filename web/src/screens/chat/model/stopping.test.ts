// Stopping a run: before and after its ids are known, a failed clean-up with its notice and
// Retry, and a send that fails while the run is being stopped.
import { describe, expect, it, vi } from 'vitest'

// The shared stores reach the shell through the bridge: here, the scripted shell of the test.
vi.mock('@/bridge', () => import('./controller.fixtures').then((f) => f.scriptedBridge()))
import { activityStore } from '@/stores/activity'
import { CONV, chat, message, settle, shell, startChat, started, texts, useScriptedShell } from './controller.fixtures'
import { STOP_COORDINATES_MISSING } from './stopping'

useScriptedShell()

describe('stopping', () => {
  it('before the ids are known: "Stopped." at once, cancel only once both ids are there, stored once', async () => {
    await startChat()
    const send = shell.hold('send_chat')
    void chat.send('hi')
    await settle()
    chat.stop()
    await settle()
    expect(texts()[1]).toBe('assistant:Stopped.')
    expect(shell.count('cancel_chat')).toBe(0)
    // An event brings the run id, but the user message is not known yet: still no cancel.
    shell.chat({ runId: 'r1', deltaText: 'late text' })
    await settle()
    expect(shell.count('cancel_chat')).toBe(0)
    send.resolve(started('r1', 'hi'))
    await settle()
    expect(shell.argsOf('cancel_chat')).toEqual([{ runId: 'r1' }])
    expect(shell.argsOf('append_message')).toEqual([{ conversationId: CONV, role: 'assistant', content: 'Stopped.' }])
    expect(chat.transcript[1].id).toMatch(/^m\d+$/)
    expect(texts()[1]).toBe('assistant:Stopped.')
    // Events of the stopped run change nothing now.
    shell.chat({ runId: 'r1', state: 'final', deltaText: 'more' })
    await settle()
    expect(shell.count('append_message')).toBe(1)
    expect(activityStore.runningIds.size).toBe(0)
    expect(chat.state.activeRun).toBe(null)
  })

  it('mid-stream keeps the partial text; a failed clean-up shows the notice, returns the next message, and Retry finishes it', async () => {
    await startChat()
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    shell.chat({ runId: 'r1', deltaText: 'partial' })
    const cancel = shell.hold('cancel_chat')
    chat.stop()
    cancel.reject('cannot isolate stopped response: remote gateway')
    await settle()
    expect(chat.state.stopNotices[CONV]).toBe(
      'The response stopped, but it could not be excluded from the next turn. A following message will be returned to the composer until this is fixed.\ncannot isolate stopped response: remote gateway',
    )
    expect(texts()[1]).toBe('assistant:partial')

    // A message while the clean-up failed comes back to the composer.
    shell.hold('cancel_chat').reject('still failing')
    await chat.send('next one')
    await settle()
    expect(chat.state.composer.text).toBe('next one')
    expect(shell.count('send_chat')).toBe(1)

    chat.retryStop(CONV)
    await settle()
    expect(chat.state.stopNotices[CONV]).toBeUndefined()
    expect(shell.argsOf('append_message')).toEqual([{ conversationId: CONV, role: 'assistant', content: 'partial' }])
    expect(chat.state.activeRun).toBe(null)
  })

  it('a send that fails while stopping ends the clean-up without coordinates', async () => {
    await startChat()
    const send = shell.hold('send_chat')
    void chat.send('hi')
    await settle()
    chat.stop()
    send.reject('gateway not connected')
    await settle()
    expect(shell.count('cancel_chat')).toBe(0)
    expect(shell.count('append_message')).toBe(0)
    expect(chat.state.stopNotices[CONV]).toBeUndefined()
    expect(STOP_COORDINATES_MISSING).toBe('stopped run coordinates were not available')
  })

  // send_chat's answer is all a stop can wait for: one without a user message still lets the
  // stop cancel the run and end, and one without a run (the gateway took the message as a stop)
  // ends it with nothing to cancel, and a message sent meanwhile goes.
  it.each([
    ['a run without a user message', { run_id: 'r1', user_message: null }, 1, ['user:hi', 'assistant:Stopped.']],
    ['no run at all', { run_id: '', user_message: null }, 0, []],
  ])('a stop before send_chat answers with %s ends, and the next message goes', async (_, answer, cancels, shown) => {
    await startChat()
    const send = shell.hold('send_chat')
    void chat.send('hi')
    await settle()
    chat.stop()
    await settle()
    const next = chat.send('next one')
    await settle()
    send.resolve(answer)
    shell.answers.send_chat = started('r2', 'next one')
    await next
    await settle()
    expect(shell.count('cancel_chat')).toBe(cancels)
    expect(chat.state.stopNotices[CONV]).toBeUndefined()
    expect(shell.count('send_chat')).toBe(2)
    expect(texts().slice(0, shown.length)).toEqual(shown)
    expect(texts().slice(shown.length)).toEqual(['user:next one', 'assistant:'])
  })

  it('a message the gateway takes as a stop starts no run: its bubbles go and the composer is free', async () => {
    await startChat()
    shell.answers.send_chat = { run_id: '', user_message: message(CONV, 'user', '/stop') }
    await chat.send('/stop')
    await settle()
    expect(texts()).toEqual([])
    expect(chat.state.activeRun).toBe(null)
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    await settle()
    expect(shell.count('send_chat')).toBe(2)
    expect(chat.state.activeRun).not.toBe(null)
  })
})
