import { describe, expect, it, vi } from 'vitest'
import { fakeGateway } from '@/bridge/gateway.fixtures'
import { buildOutputMap, findOutput, OutputMaps, outputFilesOf } from './outputFiles'

describe('output files', () => {
  it('takes the read and written files that exist, named by their name or last segment', () => {
    const reply = {
      files: [
        { path: ' /w/a.md ', name: ' ', workspacePath: 'a.md', kind: 'modified', missing: false },
        { path: 'C:\\w\\b.txt', name: 'B.txt', workspacePath: '  ', kind: 'read' },
        { path: '/w/c.csv', name: 'c.csv', kind: 'mixed' },
        { path: '/w/gone.md', name: 'gone.md', kind: 'modified', missing: true },
        { path: '/w/listed.md', name: 'listed.md', kind: 'listed' },
        { path: '  ', name: 'blank.md', kind: 'read' },
        null,
      ],
    }
    expect(outputFilesOf(reply)).toEqual([
      { path: '/w/a.md', name: 'a.md', workspacePath: 'a.md' },
      { path: 'C:\\w\\b.txt', name: 'B.txt' },
      { path: '/w/c.csv', name: 'c.csv' },
    ])
    expect(outputFilesOf({ files: 'no' })).toEqual([])
  })

  it('finds a file by path, workspace path or a name only it carries', () => {
    const a = { path: 'C:\\W\\A.md', name: 'A.md', workspacePath: 'docs\\a.md' }
    const b1 = { path: '/w/1/b.md', name: 'b.md' }
    const b2 = { path: '/w/2/b.md', name: 'B.md' }
    const map = buildOutputMap([a, b1, b2, a])
    expect(['c:/w/a.md', ' ./docs/A.md', 'a.md', '/w/2/b.md', 'b.md', 'x.md', ''].map((t) => findOutput(map, t))).toEqual([
      a,
      a,
      a,
      b2,
      undefined,
      undefined,
      undefined,
    ])
  })
})

describe('output maps of conversations', () => {
  const reply = (name: string) => ({ files: [{ path: `/w/${name}`, name, kind: 'modified' }] })

  it('keeps the newest refresh, the last five conversations, and the old map on failure', async () => {
    const answers: Array<(v: unknown) => void> = []
    const failures: Array<(e: unknown) => void> = []
    const gw = fakeGateway({
      'sessions.files.list': () =>
        new Promise((resolve, reject) => {
          answers.push(resolve)
          failures.push(reject)
        }),
    })
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const maps = new OutputMaps()

    const older = maps.refresh(gw.invoke, 'c1', ' ')
    const newer = maps.refresh(gw.invoke, 'c1', 'Main')
    answers[1](reply('new.md'))
    answers[0](reply('old.md'))
    await Promise.all([older, newer])
    expect(findOutput(maps.get('c1'), 'new.md')).toBeDefined()
    expect(findOutput(maps.get('c1'), 'old.md')).toBeUndefined()
    expect(gw.calls).toEqual([
      { method: 'sessions.files.list', params: { sessionKey: 'agent:main:c1' } },
      { method: 'sessions.files.list', params: { sessionKey: 'agent:main:c1', agentId: 'Main' } },
    ])

    const failing = maps.refresh(gw.invoke, 'c1', null)
    failures[2]('Gateway request timed out')
    await failing
    expect(findOutput(maps.get('c1'), 'new.md')).toBeDefined()
    expect(warn).toHaveBeenCalledWith('[chat] session file list unavailable; names stay plain text', 'Gateway request timed out')

    for (const id of ['c2', 'c3', 'c4', 'c5', 'c6']) {
      const done = maps.refresh(gw.invoke, id, null)
      answers[answers.length - 1](reply(`${id}.md`))
      await done
    }
    expect(maps.get('c1').byPath.size).toBe(0)
    expect(findOutput(maps.get('c2'), 'c2.md')).toBeDefined()
    warn.mockRestore()
  })
})
