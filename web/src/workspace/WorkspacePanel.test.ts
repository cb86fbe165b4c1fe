// @vitest-environment jsdom
// (the preview goes through DOMPurify, which needs jsdom: see sanitize.happydom.test.ts.)
// The workspace panel over a scripted gateway: the list, opening files (newest wins), the
// editing and preview modes, saving, and agent-written Markdown shown inert.
import { flushPromises, mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { fakeGateway, type FakeAnswers } from '@/bridge/gateway.fixtures'
import WorkspacePanel from './WorkspacePanel.vue'
import { WorkspaceModel } from './workspaceModel'

const HOSTILE = '[<img src=x>](http://a"onmouseover="x)'

// A gateway holding files by name; `answers` overrides a method.
function gateway(files: Record<string, string | null>, answers: FakeAnswers = {}) {
  return fakeGateway(
    {
      status: { heartbeat: { defaultAgentId: 'ops' } },
      'agents.files.list': () => ({
        workspace: '/home/ann/.openclaw/workspace',
        files: Object.entries(files).map(([name, content]) =>
          content === null
            ? { name, missing: true }
            : { name, missing: false, size: content.length, updatedAtMs: new Date(2026, 0, 2, 3, 4).getTime() },
        ),
      }),
      'agents.files.get': (params) => {
        const content = files[params.name]
        return { file: content === null || content === undefined ? { missing: true } : { content, missing: false } }
      },
      'agents.files.set': (params) => {
        files[params.name] = params.content
        return {}
      },
      ...answers,
    },
    (cmd) => {
      if (cmd === 'open_path') return null
      throw new Error(`unexpected ${cmd}`)
    },
  )
}

async function panel(agentId: string, gw: ReturnType<typeof gateway>) {
  const view = mount(WorkspacePanel, { props: { agentId, invoke: gw.invoke, closable: true } })
  await flushPromises()
  return view
}

const rows = (view: Awaited<ReturnType<typeof panel>>) =>
  view.findAll('[data-testid="workspace-file"]').map((r) => r.findAll('span').map((s) => s.text()).join(' | '))

describe('the workspace list', () => {
  it('lists the files of the selected agent with their size and time, and "not created" for a missing one', async () => {
    const gw = gateway({ 'AGENTS.md': 'x'.repeat(2048), 'SOUL.md': null, 'notes.txt': 'hi' })
    const view = await panel('main', gw)
    expect(gw.calls[0]).toEqual({ method: 'agents.files.list', params: { agentId: 'main' } })
    expect(view.find('[data-testid="workspace-folder"]').text()).toBe('/home/ann/.openclaw/workspace')
    expect(rows(view)).toEqual(['AGENTS.md | 2.0 KB · 2026-01-02 03:04', 'SOUL.md | not created', 'notes.txt | 2 B · 2026-01-02 03:04'])
  })

  it.each([
    ['a status reply', () => ({ heartbeat: { defaultAgentId: 'ops' } }), 'ops'],
    ['a failing status', () => Promise.reject(new Error('down')), 'main'],
    ['no default agent', () => ({}), 'main'],
  ])('without a selected agent it takes the default agent of %s', async (_what, status, agent) => {
    const gw = gateway({}, { status })
    const view = await panel(' ', gw)
    expect(gw.calls.find((c) => c.method === 'agents.files.list')?.params).toEqual({ agentId: agent })
    expect(view.find('[data-testid="workspace-empty"]').text()).toBe('No workspace files.')
  })

  it('a list that cannot be read says so with the failure', async () => {
    const gw = gateway({}, { 'agents.files.list': () => Promise.reject('backend error (0): no such agent') })
    const view = await panel('main', gw)
    expect(view.find('[data-testid="workspace-error"]').text()).toContain("Couldn't load workspace.")
    expect(view.find('[data-testid="workspace-error"]').text()).toContain('no such agent')
  })
})

describe('an open file', () => {
  it('a missing SOUL.md opens for editing with the placeholder and, once saved, exists and previews', async () => {
    const gw = gateway({ 'SOUL.md': null })
    const view = await panel('main', gw)
    await view.find('[data-name="SOUL.md"]').trigger('click')
    await flushPromises()
    const editor = view.find('[data-testid="workspace-editor"]')
    expect(editor.attributes('placeholder')).toBe("SOUL.md hasn't been created yet — type to create it.")
    expect(view.find('[data-testid="workspace-mode"]').exists()).toBe(false)
    const save = () => view.find('[data-testid="workspace-save"]')
    expect(save().attributes('disabled')).toBeDefined()
    await editor.setValue('# Soul\nkind')
    expect(save().attributes('disabled')).toBeUndefined()
    await save().trigger('click')
    await flushPromises()
    expect(gw.calls.filter((c) => c.method === 'agents.files.set')).toEqual([
      { method: 'agents.files.set', params: { agentId: 'main', name: 'SOUL.md', content: '# Soul\nkind' } },
    ])
    expect(gw.calls.filter((c) => c.method === 'agents.files.list')).toHaveLength(2)
    expect(save().attributes('disabled')).toBeDefined()
    await view.find('[data-testid="workspace-mode"]').trigger('click')
    expect(view.find('[data-testid="workspace-preview"] h1').text()).toBe('Soul')
    await view.find('[data-testid="workspace-back"]').trigger('click')
    expect(rows(view)[0]).toMatch(/^SOUL\.md \| 11 B/)
  })

  it('an existing Markdown file opens as a preview; a text file opens for editing without the switch', async () => {
    const gw = gateway({ 'AGENTS.md': '**rules**', 'notes.txt': '**not markdown**' })
    const view = await panel('main', gw)
    await view.find('[data-name="AGENTS.md"]').trigger('click')
    await flushPromises()
    expect(view.find('[data-testid="workspace-preview"] strong').text()).toBe('rules')
    expect(view.find('[data-testid="workspace-mode"]').text()).toBe('Edit')
    expect(view.find('[data-testid="workspace-save"]').exists()).toBe(false)
    await view.find('[data-testid="workspace-back"]').trigger('click')
    await view.find('[data-name="notes.txt"]').trigger('click')
    await flushPromises()
    expect((view.find('[data-testid="workspace-editor"]').element as HTMLTextAreaElement).value).toBe('**not markdown**')
    expect(view.find('[data-testid="workspace-mode"]').exists()).toBe(false)
  })

  it('agent-written Markdown previews with no image, no handler attribute and a link that cannot be followed', async () => {
    const gw = gateway({ 'SOUL.md': `${HOSTILE}\n\n<script>x()</script> <b onclick="y">b</b>` })
    const view = await panel('main', gw)
    await view.find('[data-name="SOUL.md"]').trigger('click')
    await flushPromises()
    const preview = view.find('[data-testid="workspace-preview"]').element
    expect(preview.querySelectorAll('img, script, b')).toHaveLength(0)
    for (const el of preview.querySelectorAll('*'))
      for (const attr of el.getAttributeNames()) expect(['class', 'title']).toContain(attr)
    const links = preview.querySelectorAll('a')
    expect(links).toHaveLength(1)
    expect(links[0].className).toBe('md-link')
    expect(links[0].getAttribute('title')).toBe('http://a"onmouseover="x')
    expect(links[0].hasAttribute('href')).toBe(false)
    expect(links[0].textContent).toBe('<img src=x>')
    expect(preview.textContent).toContain('<script>x()</script>')
  })

  it('of two files opened quickly only the second shows', async () => {
    let releaseFirst: (v: unknown) => void = () => {}
    const gw = gateway(
      { 'A.md': 'first', 'B.md': 'second' },
      {
        'agents.files.get': (p) =>
          p.name === 'A.md'
            ? new Promise((r) => (releaseFirst = r))
            : { file: { content: 'second', missing: false } },
      },
    )
    const model = new WorkspaceModel(gw.invoke)
    await model.load('main')
    const first = model.openFile('A.md')
    await model.openFile('B.md')
    releaseFirst({ file: { content: 'first', missing: false } })
    await first
    expect(model.state.open).toMatchObject({ name: 'B.md', text: 'second', loading: false, mode: 'preview' })
  })

  it('a refused save keeps the text and shows the failure under the file', async () => {
    const gw = gateway({ 'notes.txt': 'old' }, { 'agents.files.set': () => Promise.reject('backend error (0): missing scope: operator.admin') })
    const view = await panel('main', gw)
    await view.find('[data-name="notes.txt"]').trigger('click')
    await flushPromises()
    await view.find('[data-testid="workspace-editor"]').setValue('new')
    await view.find('[data-testid="workspace-save"]').trigger('click')
    await flushPromises()
    expect(view.find('[data-testid="workspace-file-error"]').text()).not.toBe('')
    expect((view.find('[data-testid="workspace-editor"]').element as HTMLTextAreaElement).value).toBe('new')
    expect(view.find('[data-testid="workspace-save"]').attributes('disabled')).toBeUndefined()
  })
})
