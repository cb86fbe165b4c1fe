// @vitest-environment happy-dom
// The composer as the user meets it: files dropped on the window, picked and pasted, the
// notices, recalling sent texts, sending and stopping. The shell's commands and events are
// scripted; the image codec stands in for the web view's canvas (happy-dom has none).
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import type { PickedChatFile } from '@/bridge'
import { gatewayCallOf } from '@/bridge/gateway.fixtures'
import type { ImageCodec } from './composer/images'
import type { ComposerDraft, ComposerPorts } from './composer/ports'
import { useStorageBackend } from '@/logic/storage'
import { setLocale } from '@/stores/locale'
import ChatComposer from './ChatComposer.vue'

type Drag = { type: 'enter' | 'over' | 'leave' | 'drop'; paths: string[] }

const TOO_MANY = 'You can attach up to 10 files.'
const NOT_ALLOWED = "That file type isn't allowed (executable or script)."

function record(path: string): PickedChatFile {
  const fileName = path.split('/').pop()!
  const isImage = fileName.endsWith('.png')
  return { path, fileName, mimeType: isImage ? 'image/png' : 'application/pdf', sizeBytes: 3, isImage }
}

// A shell whose native inspector accepts everything but files ending ".exe".
class Shell {
  calls: { cmd: string; args: unknown }[] = []
  drag: ((e: { payload: Drag }) => void) | null = null
  config: unknown = { config: { models: { providers: { velmora: { models: [{ id: 'glm-5.1', input: ['text'] }] } } } } }
  picked: PickedChatFile[] = []

  invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ cmd, args })
    // The gateway answers every call with the configuration.
    if (gatewayCallOf(cmd, args)) return this.config
    switch (cmd) {
      case 'inspect_chat_paths':
        return (args.paths as string[]).filter((p) => !p.endsWith('.exe')).map(record)
      case 'pick_chat_files':
        return this.picked
      case 'read_chat_file_base64':
        return 'AQEB'
      default:
        throw new Error(`unexpected ${cmd}`)
    }
  }

  codec: ImageCodec = {
    decode: async () => ({ width: 64, height: 48, encodeJpeg: async () => 'data:,', release: () => {} }),
  }

  ports(): ComposerPorts {
    return {
      invoke: this.invoke as never,
      listen: (async (name: string, handler: (e: { payload: Drag }) => void) => {
        if (name === 'window:drag') this.drag = handler
        return () => (this.drag = null)
      }) as never,
      codec: this.codec,
    }
  }

  count(cmd: string): number {
    return this.calls.filter((c) => c.cmd === cmd).length
  }

  async emitDrag(type: Drag['type'], paths: string[] = []): Promise<void> {
    this.drag?.({ payload: { type, paths } })
    await flushPromises()
  }
}

let shell: Shell
let draft: ComposerDraft
let view: VueWrapper | null = null

function show(props: Record<string, unknown> = {}) {
  view = mount(ChatComposer, {
    props: { draft, conversationId: 'c1', platform: 'linux', ports: shell.ports(), ...props },
    attachTo: document.body,
  })
  return view
}

const names = () => draft.attachments.map((a) => (a as { fileName: string }).fileName)
const notice = () => view!.find('[data-testid="composer-notice"]')
const input = () => view!.find<HTMLTextAreaElement>('[data-testid="composer-input"]')

beforeEach(async () => {
  window.localStorage.clear()
  useStorageBackend(window.localStorage)
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'debug').mockImplementation(() => {})
  shell = new Shell()
  draft = reactive({ text: '', attachments: [] })
})
afterEach(() => {
  view?.unmount()
  view = null
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('dropping files on the window', () => {
  it('attaches the first 10 of 12 files in order and shows the limit once', async () => {
    show()
    await flushPromises()
    const paths = Array.from({ length: 12 }, (_, i) => `/home/ann/f${i + 1}.${i % 3 === 0 ? 'png' : 'pdf'}`)
    await shell.emitDrag('drop', paths)
    expect(names()).toEqual(paths.slice(0, 10).map((p) => p.split('/').pop()))
    expect(view!.findAll('[data-testid="composer-attachment"]')).toHaveLength(10)
    expect(notice().text()).toBe(TOO_MANY)
    // Images came in with their bytes, files by path.
    expect(draft.attachments[0]).toEqual({
      type: 'image', mimeType: 'image/png', fileName: 'f1.png', content: 'AQEB', path: '/home/ann/f1.png', sizeBytes: 3,
    })
    expect(draft.attachments[1]).toEqual({
      type: 'file', mimeType: 'application/pdf', fileName: 'f2.pdf', path: '/home/ann/f2.pdf', sizeBytes: 3,
    })
    // The 11th stopped the ingestion: the 12th was never read.
    expect(shell.count('read_chat_file_base64')).toBe(4)
  })

  it('attaches a file dropped twice once', async () => {
    show()
    await shell.emitDrag('drop', ['/a/shot.png', '/a/shot.png'])
    await shell.emitDrag('drop', ['/a/shot.png', '/a/notes.pdf'])
    expect(names()).toEqual(['shot.png', 'notes.pdf'])
    expect(notice().exists()).toBe(false)
  })

  it('says the type is not allowed when the native side accepts nothing, and keeps what was attached', async () => {
    show()
    await shell.emitDrag('drop', ['/a/notes.pdf'])
    await shell.emitDrag('drop', ['/a/setup.exe', '/a/tool.exe'])
    expect(notice().text()).toBe(NOT_ALLOWED)
    expect(names()).toEqual(['notes.pdf'])
  })

  it('shows the overlay while files are over the window, and takes nothing while disabled', async () => {
    show()
    const overlay = () => view!.find('[data-testid="composer-drop-overlay"]')
    await shell.emitDrag('enter')
    expect(overlay().text()).toBe('Drop files to attach')
    await shell.emitDrag('leave')
    expect(overlay().exists()).toBe(false)
    await shell.emitDrag('over')
    expect(overlay().exists()).toBe(true)
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flushPromises()
    expect(overlay().exists()).toBe(false)
    await shell.emitDrag('over')
    await shell.emitDrag('drop', ['/a/notes.pdf'])
    expect(overlay().exists()).toBe(false)
    expect(names()).toEqual(['notes.pdf'])

    await view!.setProps({ disabled: true })
    await shell.emitDrag('enter')
    expect(overlay().exists()).toBe(false)
    await shell.emitDrag('drop', ['/a/other.pdf'])
    expect(names()).toEqual(['notes.pdf'])
    expect(shell.count('inspect_chat_paths')).toBe(1)
  })

  it('ends its subscription with the composer', async () => {
    show()
    await flushPromises()
    expect(shell.drag).not.toBeNull()
    view!.unmount()
    view = null
    expect(shell.drag).toBeNull()
  })
})

describe('picking and pasting', () => {
  it('attaches picked files through the dialog; a failed dialog says the file could not be read', async () => {
    show()
    shell.picked = [record('/p/a.pdf'), record('/p/b.png')]
    await view!.find('[data-testid="composer-attach"]').trigger('click')
    await flushPromises()
    expect(names()).toEqual(['a.pdf', 'b.png'])

    shell.invoke = async () => Promise.reject(new Error('file dialog: no window'))
    view!.unmount()
    show()
    await view!.find('[data-testid="composer-attach"]').trigger('click')
    await flushPromises()
    expect(notice().text()).toBe("Couldn't read the file.")
  })

  function paste(files: File[], extra: { kind: string; type: string }[] = []) {
    const event = new Event('paste', { bubbles: true, cancelable: true })
    const items = [...files.map((f) => ({ kind: 'file', type: f.type, getAsFile: () => f })), ...extra]
    Object.defineProperty(event, 'clipboardData', { value: { items } })
    input().element.dispatchEvent(event)
    return event
  }

  it('names a nameless pasted screenshot and stops the browser paste', async () => {
    show()
    const event = paste([new File([new Uint8Array([137, 80, 78, 71])], '', { type: 'image/png' })])
    await flushPromises()
    expect(event.defaultPrevented).toBe(true)
    expect(draft.attachments).toEqual([
      { type: 'image', mimeType: 'image/png', fileName: 'pasted-image.png', content: 'iVBORw==', sizeBytes: 4 },
    ])
  })

  it.each<[string, File, string]>([
    ['an empty image', new File([], 'blank.png', { type: 'image/png' }), "Empty files can't be attached."],
    ['an image with a blocked name', new File([new Uint8Array([1])], 'run.bat', { type: 'image/png' }), NOT_ALLOWED],
  ])('refuses %s', async (_name, file, text) => {
    show()
    paste([file])
    await flushPromises()
    expect(draft.attachments).toEqual([])
    expect(notice().text()).toBe(text)
  })

  it('leaves text pastes and pastes while disabled to the browser', async () => {
    show()
    expect(paste([], [{ kind: 'string', type: 'text/plain' }]).defaultPrevented).toBe(false)
    await view!.setProps({ disabled: true })
    expect(paste([new File([new Uint8Array([1])], '', { type: 'image/png' })]).defaultPrevented).toBe(false)
    await flushPromises()
    expect(draft.attachments).toEqual([])
  })

  it('shows a notice for four seconds, and a new ingestion clears it', async () => {
    vi.useFakeTimers()
    show()
    await shell.emitDrag('drop', ['/a/x.exe'])
    expect(notice().text()).toBe(NOT_ALLOWED)
    await vi.advanceTimersByTimeAsync(3999)
    expect(notice().exists()).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(notice().exists()).toBe(false)

    await shell.emitDrag('drop', ['/a/x.exe'])
    expect(notice().exists()).toBe(true)
    await shell.emitDrag('drop', ['/a/ok.pdf'])
    expect(notice().exists()).toBe(false)
  })

  it('removes an attachment with its chip button', async () => {
    show()
    await shell.emitDrag('drop', ['/a/one.pdf', '/a/two.pdf'])
    await view!.findAll('[data-testid="composer-attachment-remove"]')[0].trigger('click')
    expect(names()).toEqual(['two.pdf'])
    expect(view!.find('[data-testid="composer-attachment-remove"]').attributes('aria-label')).toBe('Remove attachment')
  })
})

describe('the image warning', () => {
  const withImage = async () => {
    await shell.emitDrag('drop', ['/a/pic.png'])
  }
  const warning = () => view!.find('[data-testid="composer-image-warning"]')

  it('names the missing image model with a link to set one up, and only while an image is attached', async () => {
    shell.config = {
      config: {
        models: { providers: { velmora: { models: [{ id: 'glm-5.1', input: ['text'] }, { id: 'see-1', input: ['text', 'image'] }] } } },
        agents: { defaults: { model: 'velmora/glm-5.1' } },
      },
    }
    show()
    await flushPromises()
    expect(warning().exists()).toBe(false)
    await withImage()
    expect(warning().text()).toContain('Attached images may not be recognized — no image model is set.')
    await view!.find('[data-testid="composer-image-configure"]').trigger('click')
    expect(view!.emitted('configureImage')).toHaveLength(1)
  })

  it('says the account has no image model; reads again when the input row gains focus', async () => {
    show()
    await withImage()
    expect(warning().text()).toBe("Your account has no image-capable model, so attached images won't be recognized.")
    expect(warning().find('button').exists()).toBe(false)

    shell.config = {
      config: {
        models: { providers: { velmora: { models: [{ id: 'see-1', input: ['image'] }] } } },
        agents: { defaults: { imageModel: 'velmora/see-1' } },
      },
    }
    input().element.dispatchEvent(new FocusEvent('focusin', { bubbles: true }))
    await flushPromises()
    expect(warning().exists()).toBe(false)
    expect(shell.calls.map((c) => gatewayCallOf(c.cmd, c.args)).filter((c) => c !== null)).toEqual([
      { method: 'config.get', params: {} },
      { method: 'config.get', params: {} },
    ])
  })

  it('shows nothing once a read fails', async () => {
    show()
    await withImage()
    expect(warning().exists()).toBe(true)
    shell.config = Promise.reject(new Error('gateway down'))
    ;(shell.config as Promise<unknown>).catch(() => {})
    input().element.dispatchEvent(new FocusEvent('focusin', { bubbles: true }))
    await flushPromises()
    expect(warning().exists()).toBe(false)
  })
})

describe('keys, history and sending', () => {
  async function typeText(text: string, caret = text.length) {
    await input().setValue(text)
    input().element.setSelectionRange(caret, caret)
  }
  const key = (k: string, mods: Record<string, boolean> = {}) => input().trigger('keydown', { key: k, ...mods })

  it('Arrow Up recalls sent texts only from the first line; Down brings back what was typed', async () => {
    show()
    for (const text of ['first', 'second']) {
      await typeText(`  ${text} `)
      await key('Enter')
    }
    expect(view!.emitted('send')).toEqual([
      ['first', []],
      ['second', []],
    ])

    await typeText('line one\nline two')
    await key('ArrowUp')
    expect(draft.text).toBe('line one\nline two')

    input().element.setSelectionRange(3, 3)
    await key('ArrowUp')
    expect(draft.text).toBe('second')
    await key('ArrowUp')
    await key('ArrowUp')
    expect(draft.text).toBe('first')
    await key('ArrowDown')
    expect(draft.text).toBe('second')
    await key('ArrowDown')
    expect(draft.text).toBe('line one\nline two')
  })

  it('typing leaves browsing', async () => {
    show()
    await typeText('sent')
    await key('Enter')
    await key('ArrowUp')
    expect(draft.text).toBe('sent')
    await typeText('sent, edited')
    await key('ArrowDown')
    expect(draft.text).toBe('sent, edited')
  })

  it('with Enter-to-send off, Enter breaks the line and Ctrl+Enter sends', async () => {
    window.localStorage.setItem('vel.enterToSend', 'false')
    show()
    expect(view!.text()).toContain('Ctrl + Enter to send')
    await typeText('hello')
    const enter = new KeyboardEvent('keydown', { key: 'Enter', cancelable: true })
    input().element.dispatchEvent(enter)
    expect(enter.defaultPrevented).toBe(false)
    expect(view!.emitted('send')).toBeUndefined()
    await key('Enter', { ctrlKey: true })
    expect(view!.emitted('send')).toEqual([['hello', []]])
  })

  it('sends the trimmed text with the attachments, then clears both', async () => {
    show()
    await shell.emitDrag('drop', ['/a/notes.pdf'])
    await typeText('  look  ')
    await view!.find('[data-testid="composer-send"]').trigger('click')
    expect(view!.emitted('send')).toEqual([['look', [{ type: 'file', mimeType: 'application/pdf', fileName: 'notes.pdf', path: '/a/notes.pdf', sizeBytes: 3 }]]])
    expect(draft).toEqual({ text: '', attachments: [] })
  })

  it.each<[string, Record<string, unknown>, string, 'send' | 'stop', string, boolean]>([
    ['idle and empty', {}, '', 'send', 'Send message', true],
    ['idle with text', {}, 'hi', 'send', 'Send message', false],
    ['a reply running, nothing typed', { streaming: true }, '', 'stop', 'Stop generating', false],
    ['a reply running, text typed', { streaming: true }, 'next', 'send', 'Queue message', false],
    ['disabled with text', { disabled: true }, 'hi', 'send', 'Send message', true],
  ])('%s: the %s button', async (_name, props, text, which, label, disabled) => {
    draft.text = text
    show(props)
    const button = view!.find(`[data-testid="composer-${which}"]`)
    expect(button.attributes('aria-label')).toBe(label)
    expect(button.attributes('disabled') !== undefined).toBe(disabled)
    expect(view!.find(`[data-testid="composer-${which === 'send' ? 'stop' : 'send'}"]`).exists()).toBe(false)
  })

  it('stop asks the chat view to stop', async () => {
    show({ streaming: true })
    await view!.find('[data-testid="composer-stop"]').trigger('click')
    expect(view!.emitted('stop')).toHaveLength(1)
  })

  it.each<[string, Record<string, unknown>, string]>([
    ['disabled', { disabled: true, streaming: true, placeholder: 'Ask Ann...' }, 'Waiting for response…'],
    ['a reply running', { streaming: true, placeholder: 'Ask Ann...' }, 'Reply in progress — your message will be queued…'],
    ["the chat view's", { placeholder: 'Ask Ann...', agentName: 'main' }, 'Ask Ann...'],
    ["none given: the open conversation's agent", { agentName: 'main' }, 'Message main…'],
    ['none given and no agent', {}, 'Message'],
  ])('placeholder when %s', (_name, props, placeholder) => {
    show(props)
    expect(input().attributes('placeholder')).toBe(placeholder)
  })

  it('names the agent in Chinese too', () => {
    setLocale('zh-Hans')
    try {
      show({ agentName: 'main' })
      expect(input().attributes('placeholder')).toBe('给 main 发消息…')
    } finally {
      setLocale('en')
    }
  })

  it('while disabled the box and the attach button are disabled and Enter sends nothing', async () => {
    draft.text = 'waiting'
    show({ disabled: true })
    expect(input().attributes('disabled')).toBeDefined()
    expect(view!.find('[data-testid="composer-attach"]').attributes('disabled')).toBeDefined()
    await key('Enter')
    expect(view!.emitted('send')).toBeUndefined()
  })

  it('setDraft puts a draft in, clears the notice and ends browsing; getDraft reads it', async () => {
    show()
    await typeText('kept')
    await key('Enter')
    await key('ArrowUp')
    await shell.emitDrag('drop', ['/a/x.exe'])
    const vm = view!.vm as unknown as { setDraft(t: string, a: unknown[], f?: boolean): void; getDraft(): ComposerDraft }
    vm.setDraft('from elsewhere', [{ type: 'file', fileName: 'a.txt', path: '/a.txt' }])
    await flushPromises()
    expect(notice().exists()).toBe(false)
    expect(document.activeElement).toBe(input().element)
    expect(input().element.selectionStart).toBe('from elsewhere'.length)
    await key('ArrowDown') // not browsing any more: nothing to go back to
    expect(vm.getDraft()).toEqual({ text: 'from elsewhere', attachments: [{ type: 'file', fileName: 'a.txt', path: '/a.txt' }] })
  })
})
