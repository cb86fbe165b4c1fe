// @vitest-environment happy-dom
// A message's attachments as its bubble draws them: stored entries of any shape, thumbnails
// only from Base64 content, the full-window preview, and the chips that open their files.
import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { shownAttachments, type ShownAttachment } from './model/bubbleAttachments'
import BubbleAttachments from './BubbleAttachments.vue'

const PNG = 'iVBORw0KGgo='

describe('stored attachments as shown', () => {
  it.each<[string, unknown, ShownAttachment[]]>([
    [
      'an image with content',
      [{ type: 'image', mimeType: 'image/png', fileName: 'a.png', content: PNG, sizeBytes: 8 }],
      [{ kind: 'image', src: `data:image/png;base64,${PNG}`, name: 'a.png' }],
    ],
    [
      'snake_case names',
      [{ type: 'image', mime_type: 'image/jpeg', file_name: 'b.jpg', content: PNG }],
      [{ kind: 'image', src: `data:image/jpeg;base64,${PNG}`, name: 'b.jpg' }],
    ],
    [
      'an image without a MIME type',
      [{ type: 'image', name: 'c', content: PNG }],
      [{ kind: 'image', src: `data:application/octet-stream;base64,${PNG}`, name: 'c' }],
    ],
    [
      'no kind, but an image MIME type',
      [{ mimeType: 'image/gif', content: PNG }],
      [{ kind: 'image', src: `data:image/gif;base64,${PNG}`, name: '' }],
    ],
    [
      'an image whose content is an address',
      [{ type: 'image', fileName: 'x.png', content: 'https://evil.example/x.png', path: '/tmp/x.png' }],
      [{ kind: 'file', name: 'x.png', path: '/tmp/x.png' }],
    ],
    [
      'an image without content',
      [{ type: 'image', path: '/home/ann/shot.png' }],
      [{ kind: 'file', name: 'shot.png', path: '/home/ann/shot.png' }],
    ],
    [
      'a file, whatever its content',
      [{ type: 'file', mimeType: 'image/png', fileName: 'r.pdf', content: PNG, path: 'C:\\docs\\r.pdf' }],
      [{ kind: 'file', name: 'r.pdf', path: 'C:\\docs\\r.pdf' }],
    ],
    [
      'fields of the wrong type',
      [{ type: 7, fileName: 42, file_name: '  ', name: 'n.txt', content: { a: 1 }, path: ['/x'] }],
      [{ kind: 'file', name: 'n.txt', path: '' }],
    ],
    ['entries that are not objects', [null, 'a.png', 3, ['x'], {}], [{ kind: 'file', name: '', path: '' }]],
    ['no list', { type: 'image' }, []],
  ])('%s', (_name, stored, want) => {
    expect(shownAttachments(stored)).toEqual(want)
  })
})

describe('bubble attachments', () => {
  let wrapper: ReturnType<typeof mount> | null = null

  function draw(attachments: unknown[]) {
    const invoke = vi.fn(async () => null)
    wrapper = mount(BubbleAttachments, { props: { attachments, ports: { invoke } }, attachTo: document.body })
    return { view: wrapper, invoke }
  }

  beforeEach(() => vi.useFakeTimers())
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
    vi.useRealTimers()
  })

  it('draws nothing without attachments', () => {
    const { view } = draw([])
    expect(view.find('[data-testid="bubble-attachments"]').exists()).toBe(false)
  })

  it('draws images only from their content, and opens and closes the preview, which holds the focus', async () => {
    const { view } = draw([
      { type: 'image', mimeType: 'image/png', fileName: 'a.png', content: PNG, path: '/srv/a.png' },
      { type: 'image', mimeType: 'image/png', fileName: 'x.png', content: 'https://evil.example/x.png' },
    ])
    const sources = view.findAll('img').map((img) => img.attributes('src'))
    expect(sources).toEqual([`data:image/png;base64,${PNG}`])
    expect(view.findAll('[data-testid="bubble-chip"]').map((c) => c.text())).toEqual(['x.png'])

    const thumb = view.find<HTMLButtonElement>('[data-testid="bubble-thumb"]')
    for (const close of ['click', 'Escape'] as const) {
      thumb.element.focus()
      await thumb.trigger('click')
      await view.vm.$nextTick()
      const dialog = view.find('[data-testid="bubble-image-preview"]')
      expect(document.activeElement).toBe(dialog.element)
      expect(dialog.attributes('role')).toBe('dialog')
      expect(dialog.attributes('aria-label')).toBe('Image preview')
      expect(dialog.find('img').attributes('src')).toBe(`data:image/png;base64,${PNG}`)
      if (close === 'click') await dialog.find('img').trigger('click')
      else window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
      await view.vm.$nextTick()
      expect(view.find('[data-testid="bubble-image-preview"]').exists(), close).toBe(false)
      expect(document.activeElement).toBe(thumb.element)
    }
  })

  it('opens a chip with a path, and shows a failure for four seconds', async () => {
    const { view, invoke } = draw([
      { type: 'file', fileName: 'report.pdf', path: '/home/ann/report.pdf' },
      { type: 'file', fileName: 'lost.txt' },
    ])
    const [withPath, without] = view.findAll('[data-testid="bubble-chip"]')
    expect(withPath.element.tagName).toBe('BUTTON')
    expect(withPath.attributes('title')).toBe('/home/ann/report.pdf')
    expect(without.element.tagName).not.toBe('BUTTON')
    expect(without.attributes('title')).toBe('lost.txt')

    await without.trigger('click')
    expect(invoke).not.toHaveBeenCalled()

    invoke.mockRejectedValueOnce(new Error('no such file'))
    await withPath.trigger('click')
    expect(invoke).toHaveBeenCalledWith('open_path', { path: '/home/ann/report.pdf' })
    await flushPromises()
    expect(view.find('[data-testid="bubble-attachment-failure"]').text()).toBe('no such file')
    await vi.advanceTimersByTimeAsync(3999)
    expect(view.find('[data-testid="bubble-attachment-failure"]').exists()).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(view.find('[data-testid="bubble-attachment-failure"]').exists()).toBe(false)

    invoke.mockRejectedValueOnce('internal error: no file manager')
    await withPath.trigger('click')
    await flushPromises()
    expect(view.find('[data-testid="bubble-attachment-failure"]').text()).toBe('internal error: no file manager')
  })
})
