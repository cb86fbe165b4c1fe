// Images as they travel inline: large ones (a longer side over 1,568 pixels, or over 5 MB)
// are redrawn as JPEG on white; small ones keep their bytes; one the web view cannot decode or
// encode is kept as it is. Decoding and encoding go through a codec so that tests can stand in
// for the web view's canvas.
import { JPEG_QUALITY, MAX_IMAGE_BYTES, jpegName, scaledSize } from './attachments'

export interface DecodedImage {
  readonly width: number
  readonly height: number
  // The image drawn at width x height on white, as a "data:image/jpeg;base64," URL.
  encodeJpeg(width: number, height: number, quality: number): Promise<string>
  release(): void
}

export interface ImageCodec {
  decode(bytes: Uint8Array, mimeType: string): Promise<DecodedImage>
}

// The web view's own: a bitmap decoded from the bytes, redrawn on a canvas. Only data URLs,
// no object URLs (the page's content policy allows no "blob:" images).
export const canvasCodec: ImageCodec = {
  async decode(bytes, mimeType) {
    const bitmap = await createImageBitmap(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mimeType }))
    return {
      width: bitmap.width,
      height: bitmap.height,
      async encodeJpeg(width, height, quality) {
        const canvas = document.createElement('canvas')
        canvas.width = width
        canvas.height = height
        const g = canvas.getContext('2d')
        if (!g) throw new Error('no 2d canvas')
        g.fillStyle = '#ffffff'
        g.fillRect(0, 0, width, height)
        g.imageSmoothingQuality = 'high'
        g.drawImage(bitmap, 0, 0, width, height)
        return canvas.toDataURL('image/jpeg', quality)
      },
      release: () => bitmap.close(),
    }
  },
}

// ---- Base64 ---------------------------------------------------------------------------------

export function base64ToBytes(base64: string): Uint8Array {
  const binary = atob(base64)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = ''
  const CHUNK = 0x8000
  for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK))
  return btoa(binary)
}

// The number of bytes Base64 text stands for.
export function base64Size(base64: string): number {
  const padding = base64.endsWith('==') ? 2 : base64.endsWith('=') ? 1 : 0
  return Math.floor((base64.length * 3) / 4) - padding
}

const JPEG_DATA_URL = 'data:image/jpeg;base64,'

// ---- normalising ------------------------------------------------------------------------------

export interface ImageSource {
  bytes: Uint8Array
  // The same bytes as Base64 (what `read_chat_file_base64` answered), when already at hand.
  base64?: string
  mimeType: string
  fileName: string
}

export interface NormalizedImage {
  mimeType: string
  fileName: string
  content: string
  sizeBytes: number
}

function kept(source: ImageSource, fallbackMime: string): NormalizedImage {
  return {
    mimeType: source.mimeType || fallbackMime,
    fileName: source.fileName,
    content: source.base64 ?? bytesToBase64(source.bytes),
    sizeBytes: source.bytes.length,
  }
}

export async function normalizeImage(source: ImageSource, codec: ImageCodec): Promise<NormalizedImage> {
  let image: DecodedImage
  try {
    image = await codec.decode(source.bytes, source.mimeType)
  } catch (e) {
    console.warn('[composer] image not decoded, sent as it is', e)
    return kept(source, 'application/octet-stream')
  }
  try {
    const size = scaledSize(image.width, image.height)
    if (size.scale === 1 && source.bytes.length <= MAX_IMAGE_BYTES) return kept(source, 'image/*')
    const url = await image.encodeJpeg(size.width, size.height, JPEG_QUALITY)
    if (!url.startsWith(JPEG_DATA_URL) || url.length === JPEG_DATA_URL.length) throw new Error('no JPEG encoder')
    const content = url.slice(JPEG_DATA_URL.length)
    return { mimeType: 'image/jpeg', fileName: jpegName(source.fileName), content, sizeBytes: base64Size(content) }
  } catch (e) {
    console.warn('[composer] image not redrawn, sent as it is', e)
    return kept(source, 'application/octet-stream')
  } finally {
    image.release()
  }
}
