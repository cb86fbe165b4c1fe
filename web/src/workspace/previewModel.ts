// The preview of a file the agent read or wrote in a conversation, read through the gateway's
// `sessions.files.get`. The gateway answers a file that is gone or too big to preview with an
// error whose details name the case; both show as the plain reason rather than the raw failure.
import { reactive } from 'vue'
import { gatewayMethods, type GatewayMethods } from '@/bridge/gateway'
import type { Invoke } from '@/bridge/typed'
import { sessionKeyOf } from '@/logic/sessionKey'
import type { OutputFile } from '@/markdown/types'
import { Newest } from '@/logic/newest'

export type PreviewProblem = 'missing' | 'tooLarge' | 'failed'

export interface PreviewTarget {
  file: OutputFile
  conversationId: string
  agentId: string
}

// What a failed `sessions.files.get` means for the user.
export function previewProblemOf(failure: unknown): PreviewProblem {
  const text = typeof failure === 'string' ? failure : failure instanceof Error ? failure.message : String(failure)
  if (text.includes('session_file_not_found')) return 'missing'
  if (text.includes('session_file_too_large')) return 'tooLarge'
  return 'failed'
}

// What a `sessions.files.get` reply holds: the text, or why there is none.
export function previewOfReply(reply: unknown): { content: string } | { problem: PreviewProblem } {
  const file = (reply as { file?: { content?: unknown; missing?: unknown } } | null)?.file
  if (!file || typeof file !== 'object') return { problem: 'missing' }
  if (file.missing === true) return { problem: 'missing' }
  if (typeof file.content !== 'string') return { problem: 'tooLarge' }
  return { content: file.content }
}

export class PreviewModel {
  readonly state = reactive({
    loading: false,
    content: null as string | null,
    problem: null as PreviewProblem | null,
  })

  private readonly newest = new Newest()
  private readonly gateway: GatewayMethods

  constructor(invoke: Invoke) {
    this.gateway = gatewayMethods(invoke)
  }

  // Reads the file; a read begun later (another file, conversation or agent) overrides it.
  async load(target: PreviewTarget): Promise<void> {
    const current = this.newest.take()
    const s = this.state
    s.loading = true
    s.content = null
    s.problem = null
    const sessionKey = sessionKeyOf(target.conversationId, target.agentId)
    // A blank agent is sent as none.
    const agentId = target.agentId.trim() !== '' ? target.agentId : undefined
    try {
      const reply = await this.gateway.sessionFileGet(sessionKey, target.file.path, agentId)
      if (!current()) return
      const read = previewOfReply(reply)
      if ('content' in read) s.content = read.content
      else s.problem = read.problem
    } catch (e) {
      if (!current()) return
      console.warn('[chat] file preview failed', e)
      s.problem = previewProblemOf(e)
    } finally {
      if (current()) s.loading = false
    }
  }
}
