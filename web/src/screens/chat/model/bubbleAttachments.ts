// A message's stored attachments as its bubble shows them: images with their Base64 content as
// thumbnails, everything else as a named chip that opens the file where it has a path. Stored
// entries come from older versions and other clients too, so every field is read defensively.
import type { Invoke } from '@/bridge/typed'
import { imageDataUrl } from '@/markdown/images'
import { isObject } from '@/logic/objects'

export interface AttachmentPorts {
  // `open_path` goes through it.
  invoke: Invoke
}

export type ShownAttachment =
  | { kind: 'image'; src: string; name: string }
  | { kind: 'file'; name: string; path: string }

type Entry = Record<string, unknown>

function text(entry: Entry, ...keys: string[]): string {
  for (const key of keys) {
    const v = entry[key]
    if (typeof v === 'string' && v.trim() !== '') return v
  }
  return ''
}

function lastSegment(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).pop() ?? ''
}

function isImage(entry: Entry, mime: string): boolean {
  const type = entry.type
  return typeof type === 'string' ? type === 'image' : mime.trim().toLowerCase().startsWith('image/')
}

function shown(entry: Entry): ShownAttachment {
  const mime = text(entry, 'mimeType', 'mime_type')
  const path = text(entry, 'path')
  const name = text(entry, 'fileName', 'file_name', 'name') || lastSegment(path)
  const content = typeof entry.content === 'string' ? entry.content : ''
  if (content && isImage(entry, mime)) {
    const src = imageDataUrl(content, mime)
    if (src) return { kind: 'image', src, name }
  }
  return { kind: 'file', name, path }
}

// Entries that are not objects are left out.
export function shownAttachments(list: unknown): ShownAttachment[] {
  if (!Array.isArray(list)) return []
  return list
    .filter((e): e is Entry => isObject(e))
    .map(shown)
}
