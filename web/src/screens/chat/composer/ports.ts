// What the composer works on and through: the draft it edits in place (the chat view swaps
// it per conversation) and the shell it reaches (commands, events, the image codec).
import type { Invoke, Listen } from '@/bridge/typed'
import type { ImageCodec } from './images'

export interface ComposerDraft {
  text: string
  attachments: unknown[]
}

export interface ComposerPorts {
  invoke: Invoke
  listen: Listen
  codec: ImageCodec
}
