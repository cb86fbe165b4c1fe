import { describe, expect, it } from 'vitest'
import { createBridge } from './bridge'
import { typedBridge } from './typed'
import type { ConversationMeta } from './records'

// A shell stand-in that records what the page posts and answers through the real host.
function shell() {
  const sent: Array<{ cmd: string; args: Record<string, unknown> }> = []
  const raw = createBridge(() => (message) => sent.push(JSON.parse(message)))
  return { api: typedBridge(raw), host: raw.host, sent }
}

describe('typed invoke', () => {
  it('sends the arguments as given, {} for a command that takes none, and answers with the value', async () => {
    const { api, host, sent } = shell()
    const renamed = api.invoke('rename_conversation', { id: 'agent:main:1', title: 'Plans' })
    const list = api.invoke('list_conversations')
    const created = api.invoke('create_conversation')
    expect(sent).toEqual([
      expect.objectContaining({ cmd: 'rename_conversation', args: { id: 'agent:main:1', title: 'Plans' } }),
      expect.objectContaining({ cmd: 'list_conversations', args: {} }),
      expect.objectContaining({ cmd: 'create_conversation', args: {} }),
    ])
    const meta: ConversationMeta = {
      id: 'agent:main:1',
      title: 'Plans',
      updated_at_ms: 2,
      created_at_ms: 1,
      pinned: false,
      message_count: 0,
      archived: false,
    }
    host.reply(1, true, 'null')
    host.reply(2, true, JSON.stringify([meta]))
    host.reply(3, false, '"storage error: disk full"')
    const none: null = await renamed
    const items: ConversationMeta[] = await list
    expect(none).toBeNull()
    expect(items[0]?.title).toBe('Plans')
    await expect(created).rejects.toBe('storage error: disk full')
  })

  it('refuses at compile time what the command does not take', () => {
    const { api } = shell()
    // Each call below is a type error that `vue-tsc` (npm run build) reports if it compiles.
    // @ts-expect-error a required argument is missing
    void api.invoke('rename_conversation', { id: 'x' }).catch(() => {})
    // @ts-expect-error an argument of the wrong type
    void api.invoke('pin_conversation', { id: 'x', pinned: 'yes' }).catch(() => {})
    // @ts-expect-error a command that does not exist
    void api.invoke('rename_conversations', { id: 'x', title: 'y' }).catch(() => {})
    // @ts-expect-error arguments for a command that takes none
    void api.invoke('gateway_status', { url: 'ws://x' }).catch(() => {})
    // @ts-expect-error the answer of rename_conversation is null, not text
    const text: Promise<string> = api.invoke('rename_conversation', { id: 'x', title: 'y' })
    void text.catch(() => {})
  })
})

describe('typed listen', () => {
  it('hands the handler the payload of that event', async () => {
    const { api, host } = shell()
    const runs: string[] = []
    const stop = await api.listen('chat:event', (e) => runs.push(`${e.event} ${e.payload.runId} ${e.payload.state}`))
    host.emit('chat:event', JSON.stringify({ runId: 'r1', sessionKey: 'c1', state: 'final', deltaText: '', message: null, usage: null, seq: 3 }))
    stop()
    host.emit('chat:event', JSON.stringify({ runId: 'r2', sessionKey: 'c1', state: 'delta', deltaText: 'a', message: null, usage: null, seq: 4 }))
    expect(runs).toEqual(['chat:event r1 final'])
    // @ts-expect-error an event the shell never sends
    void api.listen('chat:events', () => {})
  })
})

describe('window built-ins', () => {
  it('ask the shell for the focus and for attention, and withdraw it with null', async () => {
    const { api, host, sent } = shell()
    const focused = api.windowFocused()
    const asked = api.requestAttention('informational')
    const withdrawn = api.requestAttention(null)
    expect(sent.map((m) => [m.cmd, m.args])).toEqual([
      ['plugin:window|is_focused', {}],
      ['plugin:window|request_user_attention', { value: 2 }],
      ['plugin:window|request_user_attention', { value: null }],
    ])
    host.reply(1, true, 'false')
    host.reply(2, true, 'null')
    host.reply(3, true, 'null')
    expect(await focused).toBe(false)
    await asked
    await withdrawn
  })
})

describe('app built-ins', () => {
  it('ask the shell for the application version and answer its text', async () => {
    const { api, host, sent } = shell()
    const version = api.appVersion()
    expect(sent.map((m) => [m.cmd, m.args])).toEqual([['plugin:app|version', {}]])
    host.reply(1, true, '"0.6.48"')
    expect(await version).toBe('0.6.48')
  })

  it("ask the updater for a newer release and to install it, and pass its refusal's text on", async () => {
    const { api, host, sent } = shell()
    const offered = api.updaterCheck()
    const none = api.updaterCheck()
    const installed = api.updaterInstall()
    const refused = api.updaterInstall()
    expect(sent.map((m) => [m.cmd, m.args])).toEqual([
      ['plugin:updater|check', {}],
      ['plugin:updater|check', {}],
      ['plugin:updater|download_and_install', {}],
      ['plugin:updater|download_and_install', {}],
    ])
    const offer = { version: '0.7.0', currentVersion: '0.6.48', date: '2026-05-01T00:00:00Z', notes: 'Fixes' }
    host.reply(1, true, JSON.stringify(offer))
    host.reply(2, true, 'null')
    host.reply(3, true, 'null')
    host.reply(4, false, '"cannot write /opt/velmora"')
    expect(await offered).toEqual(offer)
    expect(await none).toBeNull()
    expect(await installed).toBeUndefined()
    await expect(refused).rejects.toBe('cannot write /opt/velmora')
  })
})
