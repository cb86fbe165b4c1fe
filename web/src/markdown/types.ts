// The tree a chat message is read into: blocks holding runs of inline text. Plain data, so it
// can be compared in tests and drawn by the renderer without any HTML in between.

// A file the agent read or wrote in the conversation.
export interface OutputFile {
  path: string
  name: string
  workspacePath?: string
}

export type Inline =
  | { kind: 'text'; v: string }
  // A line break; only a `<br>` inside a table cell gives one.
  | { kind: 'br' }
  | { kind: 'code'; v: string }
  | { kind: 'strong'; c: Inline[] }
  | { kind: 'em'; c: Inline[] }
  | { kind: 'del'; c: Inline[] }
  // `href` is always an http or https address.
  | { kind: 'link'; href: string; c: Inline[] }
  // A local absolute path, offered to be shown in the file manager.
  | { kind: 'path'; v: string }
  // A conversation's output file as written in the text; `mono` when written as inline code.
  | { kind: 'output'; v: string; f: OutputFile; mono: boolean }

export type Align = 'left' | 'right' | 'center' | null

export interface ListItem {
  // true or false for a task item, null otherwise.
  checked: boolean | null
  c: Inline[]
  sub: ListBlock | null
}

export interface ListBlock {
  kind: 'list'
  ordered: boolean
  // The number written on the first item of an ordered list.
  start: number
  items: ListItem[]
}

export type Block =
  | { kind: 'paragraph'; c: Inline[] }
  | { kind: 'heading'; level: number; c: Inline[] }
  | { kind: 'code'; lang: string; code: string }
  | { kind: 'hr' }
  | { kind: 'blockquote'; parts: Block[] }
  | { kind: 'table'; align: Align[]; header: Inline[][]; rows: Inline[][][] }
  | ListBlock
  // One plain run, as the reply still being streamed is shown.
  | { kind: 'text'; text: string }
