// The open conversation's output files (only the newest read counts, a failed read keeps the
// map, a run's end reads again) and the workspace dock with its preview.
import { describe, expect, it, vi } from 'vitest'

// The shared stores reach the shell through the bridge: here, the scripted shell of the test.
vi.mock('@/bridge', () => import('./controller.fixtures').then((f) => f.scriptedBridge()))
import { openWorkspace } from '@/stores/conversations'
import { CONV, OTHER, chat, deferred, settle, shell, startChat, started, useScriptedShell } from './controller.fixtures'

useScriptedShell()

describe('output files and the dock', () => {
  const listed = (path: string) => ({ files: [{ path, name: path.split('/').pop(), kind: 'modified', missing: false }] })
  const filesCalls = () => shell.paramsOf('sessions.files.list')

  it('selecting reads the conversation files with its session key and agent; only the newest read of the open conversation shows', async () => {
    const first = deferred()
    let calls = 0
    shell.gateway['sessions.files.list'] = () => {
      calls += 1
      return calls === 1 ? first.promise : listed('/w/report.md')
    }
    await startChat()
    expect(filesCalls()).toEqual([{ sessionKey: CONV, agentId: 'main' }])
    chat.select(OTHER)
    await settle()
    chat.select(CONV)
    await settle()
    expect(chat.state.outputs.byName.get('report.md')?.path).toBe('/w/report.md')
    // The first, overtaken read answers last: it changes nothing.
    first.resolve(listed('/w/stale.md'))
    await settle()
    expect(chat.state.outputs.byName.has('stale.md')).toBe(false)
    expect(chat.state.outputs.byName.has('report.md')).toBe(true)
  })

  it('a failed read keeps the map; the end of a run reads it again', async () => {
    let reply: unknown = listed('/w/a.txt')
    shell.gateway['sessions.files.list'] = () => (reply instanceof Error ? Promise.reject(reply) : reply)
    await startChat()
    expect(chat.state.outputs.byName.has('a.txt')).toBe(true)
    reply = new Error('gateway down')
    chat.select(CONV)
    await settle()
    expect(chat.state.outputs.byName.has('a.txt')).toBe(true)

    reply = listed('/w/b.csv')
    shell.answers.send_chat = started('r9', 'write it')
    await chat.send('write it')
    await settle()
    shell.chat({ runId: 'r9', deltaText: 'see b.csv', state: 'final' })
    await settle()
    expect(chat.state.outputs.byName.has('b.csv')).toBe(true)
  })

  it('a chosen output file opens the dock on its preview; another conversation or closing clears the choice', async () => {
    await startChat()
    const file = { path: '/w/report.md', name: 'report.md' }
    chat.openOutput(file)
    expect(chat.state.dock).toEqual({ open: true, preview: file })
    chat.closePreview()
    expect(chat.state.dock).toEqual({ open: true, preview: null })
    chat.openOutput(file)
    chat.select(OTHER)
    expect(chat.state.dock).toEqual({ open: true, preview: null })
    chat.openOutput(file)
    chat.closeDock()
    expect(chat.state.dock).toEqual({ open: false, preview: null })
    openWorkspace()
    expect(chat.state.dock.open).toBe(true)
  })

  it.each([
    ['the default agent', { heartbeat: { defaultAgentId: 'writer' } }, 'writer', '/w/writer', [{ path: '/w/writer' }]],
    ['main when there is no default agent', {}, 'main', '/w/main', [{ path: '/w/main' }]],
    ['nowhere without a workspace folder', { heartbeat: { defaultAgentId: 'writer' } }, 'writer', '', []],
  ])('the terminal opens in the workspace of %s', async (_, status, agentId, workspace, opened) => {
    shell.gateway.status = status
    shell.gateway['agents.files.list'] = { workspace }
    await startChat()
    await chat.openTerminal()
    const listed = shell.paramsOf('agents.files.list')
    expect(listed).toEqual([{ agentId }])
    expect(shell.argsOf('open_terminal')).toEqual(opened)
  })
})
