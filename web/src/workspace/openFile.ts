// Rules of the workspace panel that depend only on a file's name and state.

export type FileMode = 'edit' | 'preview'

const isWorkspaceMarkdown = (name: string) => name.toLowerCase().endsWith('.md')

// An opened workspace file starts in preview only when it exists and is a ".md" file.
export function initialFileMode(name: string, missing: boolean): FileMode {
  return !missing && isWorkspaceMarkdown(name) ? 'preview' : 'edit'
}

// Only an existing ".md" file can be switched between editing and preview.
export function offersPreviewSwitch(name: string, missing: boolean): boolean {
  return !missing && isWorkspaceMarkdown(name)
}

// An output file is rendered as Markdown (with a switch to its source) when its name ends in
// ".md" or ".markdown", in any case.
export function isMarkdownOutputName(name: string): boolean {
  return /\.(?:md|markdown)$/i.test(name)
}

// The agent whose workspace is shown: the selected one, else the gateway's default agent from a
// `status` reply (undefined when `status` failed), else "main".
export function workspaceAgentId(selectedAgentId: string, statusReply: unknown): string {
  if (selectedAgentId.trim() !== '') return selectedAgentId
  const heartbeat = (statusReply as { heartbeat?: { defaultAgentId?: unknown } } | null | undefined)?.heartbeat
  const fallback = heartbeat?.defaultAgentId
  return typeof fallback === 'string' && fallback.trim() !== '' ? fallback : 'main'
}
