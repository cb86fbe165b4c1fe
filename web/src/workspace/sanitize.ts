// The rendered workspace Markdown as it goes into `v-html`. The writer escapes everything it
// reads; DOMPurify is the safety net behind it, allowed exactly the elements and attributes the
// writer produces (no URL attribute at all, so no href, src or data: address can survive).

import DOMPurify, { type Config, type DOMPurify as Purifier } from 'dompurify'
import { escapeHtml, writeMarkdownHtml } from './markdownWriter'

export const ALLOWED_TAGS: readonly string[] = [
  'p', 'br', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'pre', 'code', 'blockquote', 'ul', 'ol', 'li',
  'div', 'table', 'thead', 'tbody', 'tr', 'th', 'td', 'a', 'strong', 'em',
]
export const ALLOWED_ATTRIBUTES: readonly string[] = ['class', 'title']

const CONFIG: Config = {
  ALLOWED_TAGS: [...ALLOWED_TAGS],
  ALLOWED_ATTR: [...ALLOWED_ATTRIBUTES],
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  ALLOW_UNKNOWN_PROTOCOLS: false,
}

// A DOM whose node accessors DOMPurify cannot read (some test DOMs) makes it drop good elements
// and miss bad ones while still reporting itself supported; such a purifier is not used.
const PROBE = '<p class="md-link" title="t" onclick="x">a</p><img src="x">'
const PROBE_CLEAN = '<p class="md-link" title="t">a</p>'

let purifier: Purifier | null | undefined

function workingPurifier(): Purifier | null {
  if (purifier === undefined) {
    const candidate = typeof window === 'undefined' ? null : DOMPurify(window)
    purifier = candidate?.isSupported && candidate.sanitize(PROBE, CONFIG) === PROBE_CLEAN ? candidate : null
    if (!purifier) console.warn('[workspace] HTML sanitizer unavailable: Markdown is shown as plain text')
  }
  return purifier
}

// `html` with every element and attribute outside the writer's own removed; null when no working
// sanitizer is available.
export function sanitizeWorkspaceHtml(html: string): string | null {
  return workingPurifier()?.sanitize(html, CONFIG) ?? null
}

// A workspace Markdown file as safe HTML for `v-html`; without a working sanitizer, the source as
// preformatted text.
export function renderWorkspaceMarkdown(source: string): string {
  return sanitizeWorkspaceHtml(writeMarkdownHtml(source)) ?? `<pre>${escapeHtml(source)}</pre>`
}
