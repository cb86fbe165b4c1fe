// Images on their way inline: redrawn when large, kept when small or when the web view
// cannot redraw them. The codec stands in for the web view's canvas.
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest'
import { base64Size, base64ToBytes, bytesToBase64, normalizeImage, type DecodedImage, type ImageCodec } from './images'

interface Drawn {
  width: number
  height: number
  quality: number
}

// Decodes to the given size; encodes to `jpegBytes` bytes of JPEG (or to what `encoded` says).
function codec(size: { width: number; height: number } | 'undecodable', jpegBytes = 3, encoded?: string) {
  const drawn: Drawn[] = []
  let released = 0
  const c: ImageCodec = {
    async decode() {
      if (size === 'undecodable') throw new Error('not an image')
      const image: DecodedImage = {
        ...size,
        async encodeJpeg(width, height, quality) {
          drawn.push({ width, height, quality })
          return encoded ?? `data:image/jpeg;base64,${bytesToBase64(new Uint8Array(jpegBytes).fill(7))}`
        },
        release: () => void released++,
      }
      return image
    },
  }
  return { codec: c, drawn, released: () => released }
}

const source = (bytes: number, fileName = 'shot.PNG', mimeType = 'image/png') => ({
  bytes: new Uint8Array(bytes).fill(1),
  mimeType,
  fileName,
})

let warned: MockInstance<typeof console.warn>
beforeEach(() => {
  warned = vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

describe('normalising an image', () => {
  it('redraws a 3000 x 2000 image at 1568 x 1045 as JPEG named .jpg', async () => {
    const c = codec({ width: 3000, height: 2000 }, 1234)
    const image = await normalizeImage(source(1_000_000), c.codec)
    expect(c.drawn).toEqual([{ width: 1568, height: 1045, quality: 0.85 }])
    expect(image).toMatchObject({ mimeType: 'image/jpeg', fileName: 'shot.jpg', sizeBytes: 1234 })
    expect(base64ToBytes(image.content)).toHaveLength(1234)
    expect(c.released()).toBe(1)
  })

  it('redraws a large file at its own size', async () => {
    const c = codec({ width: 1000, height: 800 }, 10)
    const image = await normalizeImage(source(6_000_000, 'big.webp', 'image/webp'), c.codec)
    expect(c.drawn).toEqual([{ width: 1000, height: 800, quality: 0.85 }])
    expect(image).toMatchObject({ mimeType: 'image/jpeg', fileName: 'big.jpg', sizeBytes: 10 })
  })

  it.each([
    ['a small image', 'image/gif', 'image/gif'],
    ['a small image without a type', '', 'image/*'],
  ])('keeps the bytes of %s', async (_name, mimeType, want) => {
    const c = codec({ width: 1568, height: 400 })
    const s = { ...source(5_000_000, 'pic.gif', mimeType), base64: 'AQEB' }
    const image = await normalizeImage(s, c.codec)
    expect(c.drawn).toEqual([])
    expect(image).toEqual({ mimeType: want, fileName: 'pic.gif', content: 'AQEB', sizeBytes: 5_000_000 })
  })

  it.each<[string, ReturnType<typeof codec>, string]>([
    ['that cannot be decoded', codec('undecodable'), 'application/octet-stream'],
    ['that the web view encodes as PNG only', codec({ width: 4000, height: 100 }, 3, 'data:image/png;base64,AAAA'), 'application/octet-stream'],
    ['whose canvas gives nothing', codec({ width: 4000, height: 100 }, 3, 'data:,'), 'application/octet-stream'],
  ])('keeps an image %s as it is', async (_name, c, mime) => {
    const image = await normalizeImage(source(3, 'x.heic', ''), c.codec)
    expect(image).toEqual({ mimeType: mime, fileName: 'x.heic', content: 'AQEB', sizeBytes: 3 })
    expect(String(warned.mock.calls[0]?.[0])).toMatch(/^\[composer\] /)
  })

  it('keeps the file MIME type when redrawing fails', async () => {
    const image = await normalizeImage(source(3, 'x.png', 'image/png'), codec('undecodable').codec)
    expect(image.mimeType).toBe('image/png')
  })
})

describe('Base64', () => {
  it.each([0, 1, 2, 3, 4, 40_000])('%i bytes round-trip and are counted from the text', (n) => {
    const bytes = new Uint8Array(n).map((_, i) => (i * 37) % 256)
    const text = bytesToBase64(bytes)
    expect(base64Size(text)).toBe(n)
    expect(base64ToBytes(text)).toEqual(bytes)
  })
})
