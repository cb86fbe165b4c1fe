import { describe, expect, it } from 'vitest'
import { writeMarkdownHtml } from './markdownWriter'
import { writerFixtures } from './markdownWriter.fixtures'

describe('workspace Markdown writer', () => {
  it.each(writerFixtures.map((f) => [f.name, f] as const))('%s', (_name, fixture) => {
    expect(writeMarkdownHtml(fixture.source)).toBe(fixture.html)
  })

  it('writes nothing for an empty or blank document', () => {
    expect(['', '\n\n', '  \r\n\t'].map(writeMarkdownHtml)).toEqual(['', '', ''])
  })
})
