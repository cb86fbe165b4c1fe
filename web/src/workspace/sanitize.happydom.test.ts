// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest'
import { renderWorkspaceMarkdown, sanitizeWorkspaceHtml } from './sanitize'

// happy-dom's nodes answer DOMPurify's own node-name reads with an empty name, so DOMPurify
// drops good elements and lets bad ones through while calling itself supported. The page must
// not trust such a sanitizer: the Markdown is then shown as escaped source.
describe('workspace Markdown without a working sanitizer', () => {
  it('shows the escaped source and says why once', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    try {
      const source = '[<img src=x>](http://a"onmouseover="x)\n<img src=x onerror=alert(1)>'
      expect(sanitizeWorkspaceHtml('<p>a</p>')).toBeNull()
      expect(renderWorkspaceMarkdown(source)).toBe(
        '<pre>[&lt;img src=x&gt;](http://a&quot;onmouseover=&quot;x)\n&lt;img src=x onerror=alert(1)&gt;</pre>',
      )
      expect(warn).toHaveBeenCalledTimes(1)
    } finally {
      warn.mockRestore()
    }
  })
})
