// The source of an attached image's thumbnail: always a data URL built from the attachment's
// Base64 content, never an address the web view would fetch.
const MIME = /^[A-Za-z0-9!#$&^_.+-]+\/[A-Za-z0-9!#$&^_.+-]+$/
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/

// '' when the content is not Base64 text.
export function imageDataUrl(content: string, mimeType?: string | null): string {
  const data = content.replace(/\s/g, '')
  if (!data || !BASE64.test(data)) return ''
  const mime = mimeType && MIME.test(mimeType.trim()) ? mimeType.trim() : 'application/octet-stream'
  return `data:${mime};base64,${data}`
}
