import { defineComponent, h, inject, type PropType, type VNode, type VNodeArrayChildren } from 'vue'
import { MARKDOWN_ACTIONS, type MarkdownActions } from './context'
import type { Block, Inline, ListBlock } from './types'

// The message tree drawn as elements by one render function: a whole reply is one component,
// however many paragraphs, items, cells and runs it holds. Web addresses, paths and output files
// are not anchors: a click goes to the program, never to the web view's own navigation.
export default defineComponent({
  name: 'MarkdownBody',
  props: { blocks: { type: Array as PropType<readonly Block[]>, required: true } },
  setup(props) {
    const actions = inject(MARKDOWN_ACTIONS)!
    return () => drawBlocks(props.blocks, actions)
  },
})

function drawBlocks(blocks: readonly Block[], a: MarkdownActions): VNode[] {
  return blocks.map((b) => drawBlock(b, a))
}

function drawBlock(b: Block, a: MarkdownActions): VNode {
  switch (b.kind) {
    case 'paragraph':
      return h('p', { class: 'md-p' }, drawRuns(b.c, a))
    case 'heading':
      return h(`h${b.level}`, { class: `md-h md-h${b.level}` }, drawRuns(b.c, a))
    case 'code': {
      const code = h('pre', null, [h('code', null, b.code)])
      const parts = b.lang ? [h('figcaption', { class: 'md-code__lang' }, b.lang), code] : [code]
      return h('figure', { class: 'md-code', 'data-testid': 'md-code' }, parts)
    }
    case 'hr':
      return h('hr', { class: 'md-hr' })
    case 'blockquote':
      return h('blockquote', { class: 'md-quote' }, drawBlocks(b.parts, a))
    case 'table': {
      const head = b.header.map((cell, c) => h('th', { style: { textAlign: b.align[c] ?? 'left' } }, drawRuns(cell, a)))
      const rows = b.rows.map((row) =>
        h(
          'tr',
          null,
          row.map((cell, c) => {
            const align = b.align[c]
            return h('td', align ? { style: { textAlign: align } } : null, drawRuns(cell, a))
          }),
        ),
      )
      return h('div', { class: 'md-table-wrap' }, [
        h('table', { class: 'md-table' }, [h('thead', null, [h('tr', null, head)]), h('tbody', null, rows)]),
      ])
    }
    case 'list':
      return drawList(b, a)
    case 'text':
      return h('p', { class: 'md-text' }, b.text)
  }
}

function drawList(list: ListBlock, a: MarkdownActions): VNode {
  const items = list.items.map((item) => {
    const task = item.checked !== null
    const parts: VNodeArrayChildren = []
    if (task) parts.push(h('input', { type: 'checkbox', disabled: true, checked: item.checked, class: 'md-task__box' }))
    parts.push(...drawRuns(item.c, a))
    if (item.sub) parts.push(drawList(item.sub, a))
    return h('li', task ? { class: 'md-task' } : null, parts)
  })
  const start = list.ordered && list.start !== 1 ? { start: list.start } : null
  return h(list.ordered ? 'ol' : 'ul', { class: 'md-list', ...start }, items)
}

// Text runs stay strings: Vue makes each a text node.
function drawRuns(runs: readonly Inline[], a: MarkdownActions): Array<VNode | string> {
  return runs.map((run) => drawRun(run, a))
}

function drawRun(run: Inline, a: MarkdownActions): VNode | string {
  switch (run.kind) {
    case 'text':
      return run.v
    case 'br':
      return h('br')
    case 'code':
      return h('code', { class: 'md-code-inline' }, run.v)
    case 'strong':
    case 'em':
    case 'del':
      return h(run.kind, null, drawRuns(run.c, a))
    case 'link':
      return clickable('md-link', 'link', run.href, 'md-link', () => a.openUrl(run.href), run.c.length ? drawRuns(run.c, a) : run.href)
    case 'path':
      return clickable('md-link md-path', 'button', a.labels().reveal ?? run.v, 'md-path', () => a.openPath(run.v), run.v)
    case 'output':
      return clickable(
        run.mono ? 'md-link md-output md-code-inline' : 'md-link md-output',
        'button',
        run.f.path,
        'md-output',
        () => a.openOutput(run.f),
        run.v,
      )
  }
}

// A span that acts on a click and on Enter, reachable with the keyboard.
function clickable(
  cls: string,
  role: string,
  title: string,
  testId: string,
  act: () => void,
  content: Array<VNode | string> | string,
): VNode {
  return h(
    'span',
    {
      class: cls,
      role,
      tabindex: 0,
      title,
      'data-testid': testId,
      onClick: act,
      onKeydown: (e: KeyboardEvent) => {
        if (e.key !== 'Enter') return
        e.preventDefault()
        act()
      },
    },
    content,
  )
}
