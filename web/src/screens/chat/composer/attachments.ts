// What a message carries besides its text: the attachment entries the composer builds, their
// limits, and the naming rules for files the page redraws or receives without a name.

// One entry of the composer's list and of `send_chat`'s `attachments`. Images carry their
// bytes inline as Base64 (no "data:" prefix); other files travel by path only.
export interface Attachment {
  type: 'image' | 'file'
  mimeType: string
  fileName: string
  content?: string
  path?: string
  // An image: the size of the bytes in `content`; a file: the size the native side reported.
  sizeBytes: number
}

export const MAX_ATTACHMENTS = 10
export const MAX_IMAGE_BYTES = 5_000_000
// Images whose longer side is beyond this are redrawn to it.
export const MAX_IMAGE_SIDE = 1568
export const JPEG_QUALITY = 0.85

// Programs, scripts, installers and shortcuts: never attached (the native inspector refuses
// the same set for picked and dropped paths).
export const BLOCKED_EXTENSIONS: ReadonlySet<string> = new Set([
  'exe', 'dll', 'com', 'scr', 'msi', 'msu', 'bat', 'cmd', 'ps1', 'psm1', 'vbs', 'vbe', 'js', 'jse', 'jar', 'sh',
  'bash', 'app', 'dmg', 'deb', 'rpm', 'hta', 'wsf', 'wsh', 'cpl', 'msc', 'reg', 'lnk', 'pif', 'gadget', 'scf',
])

// The text after the name's last ".", lower-cased; empty without a dot.
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase()
}

export function isBlockedName(name: string): boolean {
  return BLOCKED_EXTENSIONS.has(extensionOf(name))
}

// The size an image is drawn at: the longer side brought down to MAX_IMAGE_SIDE, each side
// rounded and at least one pixel; `scale` is 1 when the image is small enough already.
export function scaledSize(width: number, height: number): { width: number; height: number; scale: number } {
  const longer = Math.max(width, height)
  const scale = longer > MAX_IMAGE_SIDE ? MAX_IMAGE_SIDE / longer : 1
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
    scale,
  }
}

const REDRAWN_ENDING = /\.(png|webp|bmp|gif|heic|heif|tif|tiff)$/i

// The name of an image redrawn as JPEG: the endings of other image formats become ".jpg";
// any other name stays.
export function jpegName(name: string): string {
  return name.replace(REDRAWN_ENDING, '.jpg')
}

const CLIPBOARD_NAME = /^image\.[^./\\]+$/i

// The name of a pasted image: clipboards hand screenshots over nameless or as "image.png";
// those become "pasted-image.<subtype>" ("jpeg" written "jpg", "png" without a subtype).
export function pastedImageName(name: string, mimeType: string): string {
  if (name !== '' && !CLIPBOARD_NAME.test(name)) return name
  const slash = mimeType.indexOf('/')
  const subtype = slash < 0 ? '' : mimeType.slice(slash + 1).trim().toLowerCase()
  const ext = subtype === '' ? 'png' : subtype === 'jpeg' ? 'jpg' : subtype
  return `pasted-image.${ext}`
}

// Fields of a list entry that may come from anywhere (a held draft, an older message).
export function entryField(entry: unknown, key: string): unknown {
  return typeof entry === 'object' && entry !== null ? (entry as Record<string, unknown>)[key] : undefined
}

export function entryText(entry: unknown, key: string): string {
  const v = entryField(entry, key)
  return typeof v === 'string' ? v : ''
}
