// The attachment manifest: what the agent is told about a message's attachments (where each
// lies, what it is, how to treat it), appended to the text that goes to the gateway. The
// stored message keeps the typed text only.
import { entryField, entryText, extensionOf } from './attachments'

const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp'])

const HANDLING_BY_EXTENSION: ReadonlyArray<readonly [readonly string[], string]> = [
  [['pdf'], 'inspect page count/metadata first; read selected pages only'],
  [
    ['doc', 'docx', 'ppt', 'pptx', 'xls', 'xlsx'],
    'inspect document structure first; read selected sections, slides, or sheets only',
  ],
  [['csv', 'json', 'log', 'txt', 'md'], 'inspect size/head/schema first; read selected ranges only'],
  [
    ['mp3', 'm4a', 'wav', 'aac', 'flac', 'ogg', 'mp4', 'mov', 'm4v', 'avi', 'mkv', 'webm'],
    'transcribe/extract only if needed; do not process media eagerly',
  ],
]
const OTHER_FILE_HANDLING = 'inspect metadata first; read selectively only if needed'
const INLINE_IMAGE_HANDLING = 'small image inlined for the current request; keep path for later reference'
const IMAGE_PATH_HANDLING = 'inspect image metadata or read the local image only if needed'

const PREAMBLE = [
  'Attachment manifest:',
  'These local attachments are provided by path/metadata. Do not read large files or folders wholesale; inspect metadata, list directories, or read selected pages/sections/ranges only.',
  'Small images may be inlined only for the current request. Persisted context should keep paths/placeholders instead of replaying base64.',
]

function fileHandling(extension: string): string {
  for (const [extensions, text] of HANDLING_BY_EXTENSION) if (extensions.includes(extension)) return text
  return OTHER_FILE_HANDLING
}

function entryLines(entry: unknown): string[] {
  const fileName = entryText(entry, 'fileName')
  const extension = extensionOf(fileName)
  const image = entryField(entry, 'type') === 'image' || IMAGE_EXTENSIONS.has(extension)
  const inline = image && entryText(entry, 'content') !== ''
  const kind = inline ? 'inline-image' : image ? 'image-path' : 'file'
  const handling = inline ? INLINE_IMAGE_HANDLING : image ? IMAGE_PATH_HANDLING : fileHandling(extension)
  const size = entryField(entry, 'sizeBytes')
  return [
    `- kind: ${kind}`,
    `  path: ${entryText(entry, 'path') || '(inline)'}`,
    `  filename: ${fileName}`,
    `  extension: ${extension || '(none)'}`,
    `  size_bytes: ${typeof size === 'number' && Number.isFinite(size) ? size : 'unknown'}`,
    '  is_directory: false',
    `  suggested_handling: ${handling}`,
  ]
}

// The manifest of a non-empty list, beginning with its two line feeds.
export function attachmentManifest(attachments: readonly unknown[]): string {
  return `\n\n${[...PREAMBLE, ...attachments.flatMap(entryLines)].join('\n')}`
}

// The text the gateway gets for a message: the text itself without attachments; else the
// trimmed text followed by the manifest (the manifest alone, without its leading line feeds,
// for an empty text).
export function gatewayText(text: string, attachments: readonly unknown[]): string {
  if (attachments.length === 0) return text
  const message = text.trim()
  const manifest = attachmentManifest(attachments)
  return message === '' ? manifest.replace(/^\n+/, '') : message + manifest
}
