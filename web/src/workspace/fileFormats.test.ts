import { describe, expect, it } from 'vitest'
import { fileRowDetail, formatFileSize, formatFileTime, type WorkspaceFile } from './fileFormats'

describe('workspace file rows', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10_188, '9.9 KB'],
    [5 * 1024 * 1024, '5120.0 KB'],
  ])('writes %d bytes as %s', (bytes, want) => {
    expect(formatFileSize(bytes)).toBe(want)
  })

  it('writes the local time with two-digit fields', () => {
    expect(formatFileTime(new Date(2026, 0, 5, 7, 3, 59).getTime())).toBe('2026-01-05 07:03')
    expect(formatFileTime(new Date(2026, 11, 31, 23, 9).getTime())).toBe('2026-12-31 23:09')
  })

  const at = new Date(2026, 1, 3, 4, 5).getTime()
  it.each<[string, WorkspaceFile, string]>([
    ['missing: only the not-created text', { name: 'SOUL.md', missing: true, size: 10, updatedAtMs: at }, 'not created'],
    ['size and time', { name: 'a.md', size: 2048, updatedAtMs: at }, '2.0 KB · 2026-02-03 04:05'],
    ['size without time', { name: 'a.md', size: 12 }, '12 B'],
  ])('%s', (_name, file, want) => {
    expect(fileRowDetail(file, 'not created')).toBe(want)
  })
})
