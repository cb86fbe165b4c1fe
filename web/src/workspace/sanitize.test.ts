// @vitest-environment jsdom
// (DOMPurify cannot read happy-dom's nodes: see sanitize.happydom.test.ts.)
import { describe, expect, it } from 'vitest'
import { writerFixtures } from './markdownWriter.fixtures'
import { ALLOWED_ATTRIBUTES, ALLOWED_TAGS, renderWorkspaceMarkdown, sanitizeWorkspaceHtml } from './sanitize'

function parse(html: string): Element[] {
  const template = document.createElement('template')
  template.innerHTML = html
  return [...template.content.querySelectorAll('*')]
}

describe('workspace Markdown through the sanitizer', () => {
  it.each(writerFixtures.map((f) => [f.name, f] as const))('leaves the writer output as it is: %s', (_name, fixture) => {
    expect(renderWorkspaceMarkdown(fixture.source)).toBe(fixture.sanitized ?? fixture.html)
  })

  it('uses every allowed tag and attribute in the fixtures, and no other', () => {
    const elements = writerFixtures.flatMap((f) => parse(renderWorkspaceMarkdown(f.source)))
    const tags = new Set(elements.map((e) => e.localName))
    const attributes = new Set(elements.flatMap((e) => e.getAttributeNames()))
    expect([...tags].sort()).toEqual([...ALLOWED_TAGS].sort())
    expect([...attributes].sort()).toEqual([...ALLOWED_ATTRIBUTES].sort())
  })

  it('keeps a hostile link inert in the DOM', () => {
    const source = '[<img src=x>](http://a"onmouseover="x)'
    const elements = parse(renderWorkspaceMarkdown(source))
    expect(elements.map((e) => e.localName)).toEqual(['p', 'a'])
    const link = elements[1]
    expect(link.getAttributeNames().sort()).toEqual(['class', 'title'])
    expect(link.className).toBe('md-link')
    expect(link.getAttribute('title')).toBe('http://a"onmouseover="x')
    expect(link.textContent).toBe('<img src=x>')
  })

  it.each(writerFixtures.filter((f) => f.hostile).map((f) => [f.name, f.source] as const))(
    'gives no active content: %s',
    (_name, source) => {
      for (const element of parse(renderWorkspaceMarkdown(source))) {
        expect(ALLOWED_TAGS).toContain(element.localName)
        expect(element.getAttributeNames().filter((name) => !['class', 'title'].includes(name))).toEqual([])
      }
    },
  )

  it.each([
    ['event handlers, styles, ids, data and URL attributes', '<p id="i" style="color:red" onclick="x" data-x="1" class="md-link">t</p>', '<p class="md-link">t</p>'],
    ['the address and target of a link', '<a href="javascript:alert(1)" target="_blank" class="md-link" title="t">x</a>', '<a class="md-link" title="t">x</a>'],
    ['images, frames and scripts', '<img src="data:image/png;base64,AA"><iframe src="x"></iframe><script>alert(1)</script>ok', 'ok'],
    ['elements the writer never writes, keeping their text', '<span><b>bold</b> <u>u</u></span><details><summary>s</summary></details>', 'bold us'],
    ['svg and math', '<svg><a href="x"><text>t</text></a></svg><math><mi>m</mi></math>', ''],
  ])('removes %s', (_name, html, want) => {
    expect(sanitizeWorkspaceHtml(html)).toBe(want)
  })
})
