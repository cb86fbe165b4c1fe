// The text the gateway gets for a message with attachments, byte for byte.
import { describe, expect, it } from 'vitest'
import { gatewayText } from './manifest'

const PREAMBLE = [
  'Attachment manifest:',
  'These local attachments are provided by path/metadata. Do not read large files or folders wholesale; inspect metadata, list directories, or read selected pages/sections/ranges only.',
  'Small images may be inlined only for the current request. Persisted context should keep paths/placeholders instead of replaying base64.',
].join('\n')

const INLINE_IMAGE = { type: 'image', mimeType: 'image/jpeg', fileName: 'shot.jpg', content: '/9j/4AAQ', path: '/home/ann/shot.png', sizeBytes: 182034 }
const PASTED_IMAGE = { type: 'image', mimeType: 'image/png', fileName: 'pasted-image.png', content: 'iVBORw0KGgo=', sizeBytes: 8 }
const PDF = { type: 'file', mimeType: 'application/pdf', fileName: 'Q3 report.PDF', path: '/home/ann/docs/Q3 report.PDF', sizeBytes: 4096 }
const UNKNOWN = { type: 'file', mimeType: 'application/octet-stream', fileName: 'dump.bin7', path: '/tmp/dump.bin7', sizeBytes: 0 }
const IMAGE_BY_PATH = { type: 'file', mimeType: 'image/webp', fileName: 'diagram.webp', path: '/srv/diagram.webp' }

describe('the gateway text', () => {
  it('appends one entry per attachment, in list order', () => {
    expect(gatewayText('  Please look at these  ', [INLINE_IMAGE, PDF, UNKNOWN, IMAGE_BY_PATH, PASTED_IMAGE])).toBe(
      `Please look at these

${PREAMBLE}
- kind: inline-image
  path: /home/ann/shot.png
  filename: shot.jpg
  extension: jpg
  size_bytes: 182034
  is_directory: false
  suggested_handling: small image inlined for the current request; keep path for later reference
- kind: file
  path: /home/ann/docs/Q3 report.PDF
  filename: Q3 report.PDF
  extension: pdf
  size_bytes: 4096
  is_directory: false
  suggested_handling: inspect page count/metadata first; read selected pages only
- kind: file
  path: /tmp/dump.bin7
  filename: dump.bin7
  extension: bin7
  size_bytes: 0
  is_directory: false
  suggested_handling: inspect metadata first; read selectively only if needed
- kind: image-path
  path: /srv/diagram.webp
  filename: diagram.webp
  extension: webp
  size_bytes: unknown
  is_directory: false
  suggested_handling: inspect image metadata or read the local image only if needed
- kind: inline-image
  path: (inline)
  filename: pasted-image.png
  extension: png
  size_bytes: 8
  is_directory: false
  suggested_handling: small image inlined for the current request; keep path for later reference`,
    )
  })

  it('for an empty message is the manifest alone', () => {
    const text = gatewayText('  ', [PDF])
    expect(text.startsWith('Attachment manifest:\n')).toBe(true)
    expect(text).toBe(`${PREAMBLE}
- kind: file
  path: /home/ann/docs/Q3 report.PDF
  filename: Q3 report.PDF
  extension: pdf
  size_bytes: 4096
  is_directory: false
  suggested_handling: inspect page count/metadata first; read selected pages only`)
  })

  it('without attachments is the text itself', () => {
    expect(gatewayText(' as typed \n', [])).toBe(' as typed \n')
  })

  it.each([
    ['slides.pptx', 'inspect document structure first; read selected sections, slides, or sheets only'],
    ['data.CSV', 'inspect size/head/schema first; read selected ranges only'],
    ['notes.md', 'inspect size/head/schema first; read selected ranges only'],
    ['talk.m4a', 'transcribe/extract only if needed; do not process media eagerly'],
    ['clip.webm', 'transcribe/extract only if needed; do not process media eagerly'],
    ['README', 'inspect metadata first; read selectively only if needed'],
  ])('a file %s: "%s"', (fileName, handling) => {
    const text = gatewayText('x', [{ type: 'file', fileName, path: `/f/${fileName}`, sizeBytes: 1 }])
    expect(text.split('\n').pop()).toBe(`  suggested_handling: ${handling}`)
  })

  it('reads entries of any shape without failing', () => {
    const text = gatewayText('x', [null, { fileName: 7, sizeBytes: 'big' }])
    expect(text).toContain('- kind: file\n  path: (inline)\n  filename: \n  extension: (none)\n  size_bytes: unknown\n')
  })
})
