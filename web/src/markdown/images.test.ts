import { expect, it } from 'vitest'
import { imageDataUrl } from './images'

it.each([
  ['Base64 content with its type', 'iVBO\nRw0=', 'image/png', 'data:image/png;base64,iVBORw0='],
  ['no type', 'AAAA', undefined, 'data:application/octet-stream;base64,AAAA'],
  ['a type that could break out of the URL', 'AAAA', 'image/png;x" onerror="a', 'data:application/octet-stream;base64,AAAA'],
  ['content that is not Base64', 'x" onerror=alert(1)', 'image/png', ''],
  ['an address instead of content', 'https://x.io/a.png', 'image/png', ''],
  ['no content', '', 'image/png', ''],
])('an image thumbnail: %s', (_name, content, mime, want) => {
  expect(imageDataUrl(content, mime)).toBe(want)
})
