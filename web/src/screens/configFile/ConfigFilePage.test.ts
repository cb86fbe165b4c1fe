// @vitest-environment happy-dom
// The Config file page as drawn, on a scripted gateway: the card and the review, and the editor
// with its confirmation dialogs, found by the test ids the window tests use.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { fakeGateway, type FakeAnswers } from '@/bridge/gateway.fixtures'
import { configReply, inTurn, minimalAgents } from '@/config/config.fixtures'

let gateway = fakeGateway({})
const opened: unknown[] = []
vi.mock('@/bridge', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => gateway.invoke(cmd as never, args as never) }))

const { default: ConfigFilePage } = await import('./ConfigFilePage.vue')

let page: VueWrapper | null = null
afterEach(() => {
  page?.unmount()
  page = null
})

async function show(answers: FakeAnswers): Promise<VueWrapper> {
  gateway = fakeGateway(answers, (cmd, args) => {
    if (cmd !== 'open_path') throw new Error(`unexpected ${cmd}`)
    opened.push(args)
    return null
  })
  page = mount(ConfigFilePage, { attachTo: document.body })
  await flushPromises()
  return page
}

const byId = (w: VueWrapper, id: string) => w.find(`[data-testid="${id}"]`)
const patches = () => gateway.calls.filter((c) => c.method === 'config.patch').map((c) => c.params)

describe('the card', () => {
  it('shows the path and "Healthy", and opens the file by its path', async () => {
    const w = await show({ 'config.get': configReply({ agents: { list: [{ id: 'a' }] } }) })
    expect(w.find('[data-testid="settings-page-configFile"]').exists()).toBe(true)
    expect(byId(w, 'config-file-path').text()).toBe('/home/ann/.openclaw/openclaw.json')
    expect(byId(w, 'config-file-status').text()).toBe('Healthy')
    await byId(w, 'config-file-open').trigger('click')
    expect(opened).toEqual([{ path: '/home/ann/.openclaw/openclaw.json' }])
  })

  it('shows a failed first load with its text', async () => {
    const w = await show({ 'config.get': () => Promise.reject('backend error (0): {"code":"UNAVAILABLE","message":"gateway busy"}') })
    expect(byId(w, 'config-load-error').text()).toContain("Couldn't load configuration.")
    expect(byId(w, 'config-load-error').text()).toContain('gateway busy')
    expect(byId(w, 'config-file-status').text()).toBe('Check failed')
    expect(byId(w, 'config-file-path').text()).toBe('—')
  })

  it('reviews the agents on minimal permissions with nothing selected at first', async () => {
    const w = await show({ 'config.get': minimalAgents(['a', 'b']) })
    expect(byId(w, 'config-file-status').text()).toBe('Tool permissions need confirmation')
    await byId(w, 'config-review-open').trigger('click')
    const boxes = ['a', 'b'].map((id) => byId(w, `config-review-agent-${id}`).element as HTMLInputElement)
    expect(boxes.map((b) => b.checked)).toEqual([false, false])
    expect(byId(w, 'config-review-restore').attributes('disabled')).toBeDefined()
    await byId(w, 'config-review-agent-b').setValue(true)
    expect(byId(w, 'config-review-restore').attributes('disabled')).toBeUndefined()
    await byId(w, 'config-review-select-all').setValue(true)
    expect(boxes.map((b) => b.checked)).toEqual([true, true])
    await byId(w, 'config-review-cancel').trigger('click')
    expect(byId(w, 'config-review-agent-a').exists()).toBe(false)
  })
})

describe('the editor', () => {
  const stored = { gateway: { bind: 'loopback', auth: { mode: 'token' } }, agents: { list: [{ id: 'a' }, { id: 'b' }] } }

  async function editing(): Promise<VueWrapper> {
    const w = await show({ 'config.get': configReply(stored), 'config.patch': { ok: true } })
    await byId(w, 'config-file-edit').trigger('click')
    return w
  }

  it('asks "Removing agent(s)" naming the agent; Cancel keeps the text, "Remove anyway" sends the patch', async () => {
    const w = await editing()
    const text = JSON.stringify({ ...stored, agents: { list: [{ id: 'a' }] } }, null, 2)
    await byId(w, 'config-editor').setValue(text)
    await byId(w, 'config-editor-save').trigger('click')
    await flushPromises()
    const dialog = byId(w, 'config-confirm-remove')
    expect(dialog.text()).toContain('Removing agent(s)')
    expect(dialog.text()).toContain('agents.list: b.')
    expect(byId(w, 'config-editor-save').attributes('disabled')).toBeDefined()

    await dialog.find('[data-testid="config-confirm-cancel"]').trigger('click')
    expect(byId(w, 'config-confirm-remove').exists()).toBe(false)
    expect((byId(w, 'config-editor').element as HTMLTextAreaElement).value).toBe(text)
    expect(patches()).toEqual([])

    await byId(w, 'config-editor-save').trigger('click')
    await flushPromises()
    await byId(w, 'config-confirm-remove').find('[data-testid="config-confirm-accept"]').trigger('click')
    await flushPromises()
    expect(patches()).toMatchObject([{ replacePaths: ['agents.list'] }])
  })

  it('asks before exposing the gateway, and says what is wrong with invalid JSON', async () => {
    const w = await editing()
    const text = '{"gateway":{"bind":"lan","auth":{"mode":"none"}}}'
    await byId(w, 'config-editor').setValue(text)
    await byId(w, 'config-editor-save').trigger('click')
    await flushPromises()
    expect(byId(w, 'config-confirm-exposure').text()).toContain('binds the gateway to lan (not loopback) with auth.mode=none')
    await byId(w, 'config-confirm-exposure').find('[data-testid="config-confirm-cancel"]').trigger('click')
    expect((byId(w, 'config-editor').element as HTMLTextAreaElement).value).toBe(text)

    await byId(w, 'config-editor').setValue('{"gateway":{"bind":"lan"')
    await byId(w, 'config-editor-save').trigger('click')
    expect(byId(w, 'config-editor-error').text()).toMatch(/^Invalid JSON: \S/)
    expect(patches()).toEqual([])
    await byId(w, 'config-editor-cancel').trigger('click')
    expect(byId(w, 'config-editor').exists()).toBe(false)
  })

  describe('when Refresh loads a changed file', () => {
    const text = JSON.stringify({ ...stored, agents: { list: [{ id: 'a', name: 'Ann' }, { id: 'b' }] } }, null, 2)

    async function changedUnder(): Promise<VueWrapper> {
      const w = await show({ 'config.get': inTurn(configReply(stored, 'h1'), configReply(stored, 'h2')), 'config.patch': { ok: true } })
      await byId(w, 'config-file-edit').trigger('click')
      await byId(w, 'config-editor').setValue(text)
      await byId(w, 'config-file-refresh').trigger('click')
      await flushPromises()
      return w
    }

    afterEach(() => {
      vi.unstubAllGlobals()
      vi.useRealTimers()
    })

    it('says so, keeps the text, and saves it onto the new file when asked', async () => {
      vi.useFakeTimers()
      const w = await changedUnder()
      expect(byId(w, 'config-editor-changed').text()).toContain('The config file has changed since you opened the editor')
      expect((byId(w, 'config-editor').element as HTMLTextAreaElement).value).toBe(text)
      expect(byId(w, 'config-editor-save').attributes('disabled')).toBeDefined()

      await byId(w, 'config-editor-save-current').trigger('click')
      await vi.runAllTimersAsync()
      await flushPromises()
      expect(patches()).toEqual([{ raw: JSON.stringify(JSON.parse(text)), baseHash: 'h2' }])
      expect(byId(w, 'config-editor').exists()).toBe(false)
    })

    it('asks about the settings the file changed too, naming them, before saving the text’s values there', async () => {
      vi.useFakeTimers()
      const moved = { ...stored, gateway: { ...stored.gateway, port: 19001 }, agents: { list: [{ id: 'a', model: 'm2' }, { id: 'b' }] } }
      const w = await show({ 'config.get': inTurn(configReply(stored, 'h1'), configReply(moved, 'h2')), 'config.patch': { ok: true } })
      await byId(w, 'config-file-edit').trigger('click')
      const mine = { ...stored, gateway: { ...stored.gateway, port: 19002 }, agents: { list: [{ id: 'a', model: 'm3' }, { id: 'b' }] } }
      await byId(w, 'config-editor').setValue(JSON.stringify(mine, null, 2))
      await byId(w, 'config-file-refresh').trigger('click')
      await flushPromises()
      await byId(w, 'config-editor-save-current').trigger('click')
      await flushPromises()
      const dialog = byId(w, 'config-confirm-conflict')
      expect(dialog.text()).toContain('Changed in the file too')
      expect(dialog.findAll('[data-testid="config-conflict-paths"] li').map((li) => li.text())).toEqual(['gateway.port', 'agents.list[a].model'])
      expect(patches()).toEqual([])

      await dialog.find('[data-testid="config-confirm-accept"]').trigger('click')
      await vi.runAllTimersAsync()
      await flushPromises()
      expect(patches()).toEqual([{ raw: JSON.stringify(mine), baseHash: 'h2' }])
    })

    it.each([
      ['puts the text on the clipboard', async () => undefined, true],
      ['selects the text for copying by hand when the clipboard refuses', async () => Promise.reject(new Error('denied')), false],
    ])('Copy %s', async (_, answer, copied) => {
      vi.spyOn(console, 'warn').mockImplementation(() => undefined)
      const writeText = vi.fn(answer)
      vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } })
      const w = await changedUnder()
      await byId(w, 'config-editor-copy').trigger('click')
      await flushPromises()
      expect(writeText).toHaveBeenCalledWith(text)
      expect(byId(w, 'config-editor-copy').text()).toBe(copied ? 'Copied' : 'Copy text')
      const area = byId(w, 'config-editor').element as HTMLTextAreaElement
      expect(area.selectionEnd - area.selectionStart).toBe(copied ? 0 : text.length)
      expect(patches()).toEqual([])
    })
  })
})
