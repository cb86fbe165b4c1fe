// @vitest-environment jsdom
// (Markdown previews go through DOMPurify, which needs jsdom: see sanitize.happydom.test.ts.)
// The preview of a conversation's output file over a scripted gateway: what is asked, the
// gateway's answers and refusals as the user reads them, the switches, and stale answers.
import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fakeGateway, type FakeAnswer } from '@/bridge/gateway.fixtures'
import FilePreview from './FilePreview.vue'

const FILE = { path: '/home/ann/.openclaw/workspace/out/report.md', name: 'report.md', workspacePath: 'out/report.md' }

function draw(answer: FakeAnswer<'sessions.files.get'>, props: Record<string, unknown> = {}) {
  const opened: string[] = []
  let openFails = false
  const gw = fakeGateway({ 'sessions.files.get': answer }, (cmd, args) => {
    if (cmd !== 'open_path') throw new Error(`unexpected ${cmd}`)
    opened.push(args.path as string)
    if (openFails) throw 'no file manager'
    return null
  })
  const writeClipboard = vi.fn(async () => undefined)
  const view = mount(FilePreview, {
    props: { file: FILE, conversationId: 'c1', agentId: 'main', invoke: gw.invoke, writeClipboard, ...props },
  })
  return { view, requests: gw.calls, opened, writeClipboard, failOpen: () => (openFails = true) }
}

const text = (view: ReturnType<typeof draw>['view'], id: string) => view.find(`[data-testid="${id}"]`).text()

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('the output file preview', () => {
  it('asks for the file in the conversation session and shows Markdown rendered, its source, and a copy', async () => {
    const { view, requests, writeClipboard } = draw(() => ({ file: { content: '# Report\n**done**', missing: false } }))
    await flushPromises()
    expect(requests).toEqual([
      {
        method: 'sessions.files.get',
        params: { sessionKey: 'agent:main:c1', path: FILE.path, agentId: 'main' },
      },
    ])
    expect(text(view, 'file-preview-name')).toBe('report.md')
    expect(view.find('[data-testid="file-preview-name"]').attributes('title')).toBe(FILE.path)
    expect(view.find('[data-testid="file-preview-rendered"] h1').text()).toBe('Report')
    await view.find('[data-testid="file-preview-mode"]').trigger('click')
    expect(text(view, 'file-preview-source')).toBe('# Report\n**done**')
    expect(text(view, 'file-preview-mode')).toBe('Preview')

    await view.find('[data-testid="file-preview-copy"]').trigger('click')
    await flushPromises()
    expect(writeClipboard).toHaveBeenCalledWith('# Report\n**done**')
    expect(text(view, 'file-preview-copy')).toBe('Copied')
    await vi.advanceTimersByTimeAsync(1500)
    expect(text(view, 'file-preview-copy')).toBe('Copy')
  })

  it('shows a file that is not Markdown as its text, and sends no blank agent', async () => {
    const { view, requests } = draw(() => ({ file: { content: '<b>a</b>', missing: false } }), {
      file: { path: 'data.csv', name: 'data.csv' },
      agentId: '',
    })
    await flushPromises()
    expect(requests[0]).toEqual({ method: 'sessions.files.get', params: { sessionKey: 'agent:main:c1', path: 'data.csv' } })
    expect(view.find('[data-testid="file-preview-mode"]').exists()).toBe(false)
    expect(text(view, 'file-preview-source')).toBe('<b>a</b>')
    expect(view.find('b').exists()).toBe(false)
  })

  it.each([
    ['a reply marking it missing', () => ({ file: { missing: true } }), 'File no longer exists'],
    ['a reply without text', () => ({ file: { missing: false, size: 9_000_000 } }), 'File is too large to preview'],
    [
      "the gateway's not-found refusal",
      () =>
        Promise.reject(
          'backend error (0): {"code":"INVALID_REQUEST","message":"session file not found","details":{"type":"session_file_not_found"}}',
        ),
      'File no longer exists',
    ],
    [
      "the gateway's too-large refusal",
      () =>
        Promise.reject(
          'backend error (0): {"code":"INVALID_REQUEST","message":"session file is too large to preview","details":{"type":"session_file_too_large"}}',
        ),
      'File is too large to preview',
    ],
    ['any other failure', () => Promise.reject('backend unreachable: refused'), 'Could not read this file'],
  ])('%s reads "%s" and offers the folder', async (_what, answer, shown) => {
    const { view, opened } = draw(answer)
    await flushPromises()
    const problem = view.find('[data-testid="file-preview-problem"]')
    expect(problem.find('p').text()).toBe(shown)
    expect(view.find('[data-testid="file-preview-copy"]').exists()).toBe(false)
    await problem.find('button').trigger('click')
    expect(opened).toEqual([FILE.path])
  })

  it('a failure to show the folder replaces the view with its text', async () => {
    const { view, failOpen } = draw(() => ({ file: { content: 'x', missing: false } }))
    await flushPromises()
    failOpen()
    await view.find('[data-testid="file-preview-reveal"]').trigger('click')
    await flushPromises()
    expect(text(view, 'file-preview-error')).toBe('no file manager')
    expect(view.find('[data-testid="file-preview-rendered"]').exists()).toBe(false)
  })

  it('an answer for the file shown before a change is dropped', async () => {
    const pending: ((v: unknown) => void)[] = []
    const { view } = draw(() => new Promise((resolve) => pending.push(resolve)))
    await flushPromises()
    await view.setProps({ file: { path: 'b.txt', name: 'b.txt' } })
    await flushPromises()
    pending[1]({ file: { content: 'second', missing: false } })
    await flushPromises()
    pending[0]({ file: { content: '# first', missing: false } })
    await flushPromises()
    expect(text(view, 'file-preview-source')).toBe('second')
  })
})
