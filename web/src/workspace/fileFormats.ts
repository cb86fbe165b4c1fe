// How a row of the workspace file list describes its file.

// A workspace file as `agents.files.list` lists it (the fields the list reads).
export interface WorkspaceFile {
  name: string
  missing?: boolean
  size?: number
  updatedAtMs?: number
}

const two = (n: number) => String(n).padStart(2, '0')

// Under 1,024 bytes the number and " B", else kilobytes with one decimal and " KB".
export function formatFileSize(bytes: number): string {
  return bytes < 1024 ? `${bytes} B` : `${(bytes / 1024).toFixed(1)} KB`
}

// Local time as year-month-day hour:minute, every field but the year two digits.
export function formatFileTime(ms: number): string {
  const d = new Date(ms)
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`
}

// The row's detail line: `notCreated` (the shown text) for a missing file, else the size and,
// when known, "· " and the time of the last change.
export function fileRowDetail(file: WorkspaceFile, notCreated: string): string {
  if (file.missing) return notCreated
  const parts: string[] = []
  if (typeof file.size === 'number' && Number.isFinite(file.size)) parts.push(formatFileSize(file.size))
  if (typeof file.updatedAtMs === 'number' && Number.isFinite(file.updatedAtMs)) {
    parts.push(`· ${formatFileTime(file.updatedAtMs)}`)
  }
  return parts.join(' ')
}
