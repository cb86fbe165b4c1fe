import { describe, expect, it } from 'vitest'
import { initialFileMode, isMarkdownOutputName, offersPreviewSwitch, workspaceAgentId } from './openFile'

describe('opening a workspace file', () => {
  it.each([
    ['an existing Markdown file', 'NOTES.md', false, 'preview', true],
    ['any case of the extension', 'notes.MD', false, 'preview', true],
    ['a missing Markdown file', 'SOUL.md', true, 'edit', false],
    ['a text file', 'notes.txt', false, 'edit', false],
    ['a long Markdown extension', 'notes.markdown', false, 'edit', false],
    ['a name ending in md without a point', 'cmd', false, 'edit', false],
  ] as const)('%s', (_name, name, missing, mode, switchable) => {
    expect(initialFileMode(name, missing)).toBe(mode)
    expect(offersPreviewSwitch(name, missing)).toBe(switchable)
  })

  it('renders output files named .md or .markdown in any case', () => {
    const names = ['a.md', 'B.MarkDown', 'c.mdx', 'amd', 'd.md.txt', 'e.markdown ']
    expect(names.filter(isMarkdownOutputName)).toEqual(['a.md', 'B.MarkDown'])
  })

  it.each([
    ['the selected agent first', 'ops', { heartbeat: { defaultAgentId: 'x' } }, 'ops'],
    ['else the default agent of the status', ' ', { heartbeat: { defaultAgentId: 'x' } }, 'x'],
    ['main when the status has none', '', { heartbeat: {} }, 'main'],
    ['main for a blank or mistyped default', '', { heartbeat: { defaultAgentId: 3 } }, 'main'],
    ['main when the status failed', '', undefined, 'main'],
  ])('workspace agent: %s', (_name, selected, status, want) => {
    expect(workspaceAgentId(selected, status)).toBe(want)
  })
})
