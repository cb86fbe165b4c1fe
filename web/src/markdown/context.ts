// What the message renderer's parts share: the reactions to a click on something in the
// text, and the visible words the renderer is given.
import type { InjectionKey } from 'vue'
import type { Invoke } from '@/bridge/typed'
import type { OutputFile } from './types'

export interface MarkdownPorts {
  // `open_url` and `open_path` go through it.
  invoke: Invoke
  writeClipboard(text: string): Promise<void>
}

// The renderer's visible words, in the page's language.
export interface MarkdownLabels {
  // The tooltip of a local path ("Show in file manager").
  reveal?: string
  // The copy button; without it the renderer shows none.
  copy?: string
  copied?: string
}

export interface MarkdownActions {
  openUrl(url: string): void
  openPath(path: string): void
  openOutput(file: OutputFile): void
  labels(): MarkdownLabels
}

export const MARKDOWN_ACTIONS: InjectionKey<MarkdownActions> = Symbol('markdown actions')
