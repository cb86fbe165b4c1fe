// @vitest-environment happy-dom
// The message tree drawn by one render function: the elements each kind of block becomes, a
// drawn reply patched into another, and one component however long the reply.
import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { isVNode, type VNode } from 'vue'
import MessageMarkdown from './MessageMarkdown.vue'
import { buildOutputMap } from './outputFiles'

const outputs = buildOutputMap([{ path: '/w/out.md', name: 'out.md' }])

function draw(text: string, streaming = false) {
  return mount(MessageMarkdown, { props: { text, outputs, streaming, labels: { reveal: 'Show' } } })
}

const body = (view: ReturnType<typeof draw>) => view.find('[data-testid="md-body"]').element.innerHTML

const link = (cls: string, role: string, title: string, testId: string, text: string) =>
  `<span class="${cls}" role="${role}" tabindex="0" title="${title}" data-testid="${testId}">${text}</span>`

const drawings: Array<[string, string, string]> = [
  ['headings', '# One\n### Three *em* ~~del~~', '<h1 class="md-h md-h1">One</h1><h3 class="md-h md-h3">Three <em>em</em> <del>del</del></h3>'],
  [
    'an ordered list from 3 holding task items',
    '3. a\n4. b\n   - [x] done\n   - [ ] open **b**',
    '<ol class="md-list" start="3"><li>a</li><li>b<ul class="md-list">' +
      '<li class="md-task"><input type="checkbox" disabled="" checked="" class="md-task__box">done</li>' +
      '<li class="md-task"><input type="checkbox" disabled="" class="md-task__box">open <strong>b</strong></li></ul></li></ol>',
  ],
  [
    'a quote, a rule and code with and without a language',
    '> quote **q**\n>\n> - item\n\n---\n\n```ts\nconst a = 1\n```\n\n```\nplain\n```',
    '<blockquote class="md-quote"><p class="md-p">quote <strong>q</strong></p><ul class="md-list"><li>item</li></ul></blockquote>' +
      '<hr class="md-hr">' +
      '<figure class="md-code" data-testid="md-code"><figcaption class="md-code__lang">ts</figcaption><pre><code>const a = 1</code></pre></figure>' +
      '<figure class="md-code" data-testid="md-code"><pre><code>plain</code></pre></figure>',
  ],
  [
    'a table aligned by column',
    '| l | c | r | n |\n|:-|:-:|-:|-|\n| 1 | 2 | 3 | 4 |',
    '<div class="md-table-wrap"><table class="md-table"><thead><tr><th style="text-align: left;">l</th>' +
      '<th style="text-align: center;">c</th><th style="text-align: right;">r</th><th style="text-align: left;">n</th></tr></thead>' +
      '<tbody><tr><td style="text-align: left;">1</td><td style="text-align: center;">2</td><td style="text-align: right;">3</td><td>4</td></tr></tbody></table></div>',
  ],
  [
    'links, a path and output files',
    'see [site](https://velmora.example) and [](https://e.example) /home/ann/a.txt out.md `out.md`',
    '<p class="md-p">see ' +
      link('md-link', 'link', 'https://velmora.example', 'md-link', 'site') +
      ' and ' +
      link('md-link', 'link', 'https://e.example', 'md-link', 'https://e.example') +
      ' ' +
      link('md-link md-path', 'button', 'Show', 'md-path', '/home/ann/a.txt') +
      ' ' +
      link('md-link md-output', 'button', '/w/out.md', 'md-output', 'out.md') +
      ' ' +
      link('md-link md-output md-code-inline', 'button', '/w/out.md', 'md-output', 'out.md') +
      '</p>',
  ],
]

// The components below the message's own: its root's tree walked down.
function components(tree: VNode): number {
  let n = 0
  if (tree.component) n += 1 + components(tree.component.subTree)
  if (Array.isArray(tree.children)) for (const child of tree.children) if (isVNode(child)) n += components(child)
  return n
}

describe('message tree drawn as elements', () => {
  it.each(drawings)('draws %s', (_, text, html) => {
    expect(body(draw(text))).toBe(html)
  })

  // Each drawing patched into the next one (and the last into the first) ends as a fresh one.
  const patches = drawings.map(([name, text], i) => {
    const [next, to, html] = drawings[(i + 1) % drawings.length]
    return { name: `${name} into ${next}`, text, to, html }
  })
  it.each(patches)('patches $name', async ({ text, to, html }) => {
    const view = draw(text)
    await view.setProps({ text: to })
    expect(body(view)).toBe(html)
  })

  it('turns a streaming reply into the read one in place', async () => {
    const text = '**a** https://x.io\n```\ncode\n```\n- b'
    const view = draw(text, true)
    expect(body(view)).toBe('<p class="md-text">**a** https://x.io</p><figure class="md-code" data-testid="md-code"><pre><code>code</code></pre></figure><p class="md-text">- b</p>')
    await view.setProps({ streaming: false })
    expect(body(view)).toBe(body(draw(text)))
  })

  it('makes as many components for a long reply as for a short one', () => {
    const reply = drawings.map((d) => d[1]).join('\n\n')
    const short = draw(reply)
    const long = draw(Array(40).fill(reply).join('\n\n'))
    expect(long.findAll('li').length).toBe(40 * short.findAll('li').length)
    expect(components(long.vm.$.subTree)).toBe(components(short.vm.$.subTree))
    expect(components(short.vm.$.subTree)).toBe(1)
  })
})
