// Taking files into the composer's list, one after the other: files the native side
// described (picked in the dialog or dropped on the window) and images pasted into the box.
// Each refusal or failure is shown as the composer's notice and the next file goes on; the
// files added before stay.
import type { PickedChatFile } from '@/bridge'
import type { Invoke } from '@/bridge/typed'
import { t } from '@/i18n'
import { MAX_ATTACHMENTS, MAX_IMAGE_BYTES, entryText, isBlockedName, pastedImageName, type Attachment } from './attachments'
import { base64ToBytes, normalizeImage, type ImageCodec } from './images'

export interface IngestPorts {
  invoke: Invoke
  codec: ImageCodec
}

// The composer's list as ingestion sees it.
export interface IngestTarget {
  list(): readonly unknown[]
  add(attachment: Attachment): void
  notice(text: string): void
}

function full(target: IngestTarget): boolean {
  if (target.list().length < MAX_ATTACHMENTS) return false
  target.notice(t('composer.attachTooMany', { n: MAX_ATTACHMENTS }))
  return true
}

function failed(target: IngestTarget, what: string, e: unknown): void {
  console.warn(`[composer] ${what}`, e)
  target.notice(t('composer.attachReadFailed'))
}

export async function ingestRecords(records: readonly PickedChatFile[], ports: IngestPorts, target: IngestTarget): Promise<void> {
  target.notice('')
  for (const record of records) {
    if (full(target)) return
    if (target.list().some((a) => entryText(a, 'path') === record.path)) continue
    try {
      if (!record.isImage) {
        target.add({
          type: 'file',
          mimeType: record.mimeType,
          fileName: record.fileName,
          path: record.path,
          sizeBytes: record.sizeBytes,
        })
        continue
      }
      const base64 = await ports.invoke('read_chat_file_base64', { path: record.path })
      const image = await normalizeImage(
        { bytes: base64ToBytes(base64), base64, mimeType: record.mimeType, fileName: record.fileName },
        ports.codec,
      )
      if (image.sizeBytes > MAX_IMAGE_BYTES) {
        target.notice(t('composer.attachTooLarge'))
        continue
      }
      // Another ingestion may have taken the same file meanwhile.
      if (target.list().some((a) => entryText(a, 'path') === record.path)) continue
      if (full(target)) return
      target.add({ type: 'image', ...image, path: record.path })
    } catch (e) {
      failed(target, `cannot attach ${record.fileName}`, e)
    }
  }
}

export async function ingestPasted(files: readonly File[], ports: IngestPorts, target: IngestTarget): Promise<void> {
  target.notice('')
  for (const file of files) {
    if (full(target)) return
    const fileName = pastedImageName(file.name, file.type)
    if (isBlockedName(fileName)) {
      target.notice(t('composer.attachBlocked'))
      continue
    }
    if (file.size === 0) {
      target.notice(t('composer.attachEmpty'))
      continue
    }
    try {
      const bytes = new Uint8Array(await file.arrayBuffer())
      const image = await normalizeImage({ bytes, mimeType: file.type, fileName }, ports.codec)
      if (image.sizeBytes > MAX_IMAGE_BYTES) {
        target.notice(t('composer.attachTooLarge'))
        continue
      }
      if (full(target)) return
      target.add({ type: 'image', ...image })
    } catch (e) {
      failed(target, `cannot read pasted ${fileName}`, e)
    }
  }
}
