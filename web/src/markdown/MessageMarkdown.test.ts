// @vitest-environment happy-dom
// The message as drawn: elements and text nodes only, clicks going to the program's commands.
import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import MessageMarkdown from './MessageMarkdown.vue'
import { buildOutputMap } from './outputFiles'

const reply = [
  '| a | b |',
  '|-|-|',
  '| x<br>y | [f](ftp://h/f) |',
  '',
  '**bold** https://velmora.example/x, <img src=x onerror=alert(1)> a<br>b /home/ann/n.md `out.md`',
].join('\n')

function draw(props: Record<string, unknown> = {}) {
  const invoke = vi.fn(async () => null)
  const writeClipboard = vi.fn(async () => undefined)
  const view = mount(MessageMarkdown, { props: { text: reply, ports: { invoke, writeClipboard }, ...props } })
  return { view, invoke, writeClipboard }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('message renderer', () => {
  it('draws a table, text for HTML and other schemes, and no anchors or images', () => {
    const { view } = draw()
    expect(view.findAll('table')).toHaveLength(1)
    expect(view.findAll('img')).toHaveLength(0)
    expect(view.findAll('a')).toHaveLength(0)
    const cells = view.findAll('td')
    expect(cells[0].findAll('br')).toHaveLength(1)
    expect(cells[1].text()).toBe('f')
    expect(cells[1].find('[data-testid="md-link"]').exists()).toBe(false)
    const paragraph = view.find('p')
    expect(paragraph.find('strong').text()).toBe('bold')
    expect(paragraph.findAll('br')).toHaveLength(0)
    expect(paragraph.text()).toContain('<img src=x onerror=alert(1)> a<br>b')
    expect(paragraph.find('code').text()).toBe('out.md')
  })

  it('opens web addresses and paths through the commands, and shows a failure for four seconds', async () => {
    const { view, invoke } = draw()
    const link = view.find('[data-testid="md-link"]')
    expect(link.text()).toBe('https://velmora.example/x')
    await link.trigger('click')
    expect(invoke).toHaveBeenLastCalledWith('open_url', { url: 'https://velmora.example/x' })

    invoke.mockRejectedValueOnce('internal error: no file manager')
    await view.find('[data-testid="md-path"]').trigger('keydown', { key: 'Enter' })
    expect(invoke).toHaveBeenLastCalledWith('open_path', { path: '/home/ann/n.md' })
    await flushPromises()
    expect(view.find('[data-testid="md-open-failure"]').text()).toBe('internal error: no file manager')
    await vi.advanceTimersByTimeAsync(3999)
    expect(view.find('[data-testid="md-open-failure"]').exists()).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(view.find('[data-testid="md-open-failure"]').exists()).toBe(false)
  })

  it('links output files to the preview', async () => {
    const file = { path: '/w/out.md', name: 'out.md' }
    const { view } = draw({ outputs: buildOutputMap([file]) })
    const output = view.find('[data-testid="md-output"]')
    expect(output.classes()).toContain('md-code-inline')
    await output.trigger('click')
    expect(view.emitted('open-output')).toEqual([[file]])
  })

  it('copies the plain text and says so for a second and a half', async () => {
    const { view, writeClipboard } = draw({ text: '- **a**\n- b', labels: { copy: 'Copy', copied: 'Copied' } })
    const button = view.find('[data-testid="md-copy"]')
    await button.trigger('click')
    await flushPromises()
    expect(writeClipboard).toHaveBeenCalledWith('a\nb')
    expect(button.text()).toBe('Copied')
    await vi.advanceTimersByTimeAsync(1500)
    expect(button.text()).toBe('Copy')

    const empty = draw({ text: '---', labels: { copy: 'Copy', copied: 'Copied' } })
    expect(empty.view.find('[data-testid="md-copy"]').exists()).toBe(false)
  })

  it('shows a streaming reply as written, its code apart', () => {
    const { view } = draw({ text: '**a** https://x.io\n```\ncode', streaming: true })
    expect(view.find('.md-text').text()).toBe('**a** https://x.io')
    expect(view.find('[data-testid="md-link"]').exists()).toBe(false)
    expect(view.find('pre').text()).toBe('code')
  })
})
