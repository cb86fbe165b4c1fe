// The stalled-run card: its clock, shown after 45 s without events, hidden by Keep waiting and
// by a new event.
import { describe, expect, it, vi } from 'vitest'

// The shared stores reach the shell through the bridge: here, the scripted shell of the test.
vi.mock('@/bridge', () => import('./controller.fixtures').then((f) => f.scriptedBridge()))
import { chat, settle, shell, startChat, started, texts, useScriptedShell } from './controller.fixtures'

useScriptedShell()

describe('the stalled card', () => {
  it('shows after 45 s without events and hides for another 45 s on Keep waiting', async () => {
    await startChat()
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    await vi.advanceTimersByTimeAsync(45_000)
    expect(chat.state.stalled).toBe(false)
    await vi.advanceTimersByTimeAsync(1_000)
    expect(chat.state.stalled).toBe(true)
    expect(chat.state.elapsedS).toBe(46)
    chat.keepWaiting()
    expect(chat.state.stalled).toBe(false)
    await vi.advanceTimersByTimeAsync(45_000)
    expect(chat.state.stalled).toBe(false)
    await vi.advanceTimersByTimeAsync(1_000)
    expect(chat.state.stalled).toBe(true)
    shell.chat({ runId: 'r1', deltaText: 'alive' })
    await vi.advanceTimersByTimeAsync(1_000)
    expect(chat.state.stalled).toBe(false)
  })

  it("its restart stops the run, keeps what it showed, and restarts the gateway", async () => {
    await startChat()
    shell.answers.send_chat = started('r1', 'hi')
    await chat.send('hi')
    shell.chat({ runId: 'r1', deltaText: 'half an answer' })
    await chat.restartAndTakeBack()
    await settle()
    expect(texts()[1]).toBe('assistant:half an answer')
    expect(shell.argsOf('cancel_chat')).toEqual([{ runId: 'r1' }])
    expect(shell.count('gateway_restart')).toBe(1)
    expect(chat.state.activeRun).toBe(null)
  })
})
