// The files the agent read or wrote in the open conversation (its output map, read again when
// the conversation opens and when a run ends), the workspace dock beside the transcript with
// the preview of a chosen file, and a terminal in the agent's workspace.
import { markRaw } from 'vue'
import { EMPTY_OUTPUTS, OutputMaps, isEmptyOutputMap } from '@/markdown/outputFiles'
import type { OutputFile } from '@/markdown/types'
import { agentOfId, conversationsStore, findConversation } from '@/stores/conversations'
import type { ChatContext } from './context'

// The agent of the open conversation (for its files), else the one a new chat goes to.
export function conversationAgent(): string {
  const id = conversationsStore.activeId
  return (id ? findConversation(id)?.agentId : undefined) ?? conversationsStore.selectedAgentId ?? ''
}

export class OutputFiles {
  private readonly maps = new OutputMaps()

  constructor(private readonly ctx: ChatContext) {}

  // A conversation opens: the map known for it at once, then read again; no preview.
  show(conversationId: string): void {
    this.ctx.state.dock.preview = null
    this.ctx.state.outputs = markRaw(this.maps.get(conversationId))
    void this.refresh(conversationId)
  }

  // A new chat has no files.
  clear(): void {
    this.ctx.state.dock.preview = null
    this.ctx.state.outputs = markRaw(EMPTY_OUTPUTS)
  }

  // Reads the conversation's files again; the messages on screen are read again with a map
  // that has anything in it.
  async refresh(conversationId: string): Promise<void> {
    const agentId = findConversation(conversationId)?.agentId ?? agentOfId(conversationId, '')
    const map = await this.maps.refresh(this.ctx.ports.invoke, conversationId, agentId)
    if (this.ctx.disposed || conversationsStore.activeId !== conversationId) return
    if (map !== this.ctx.state.outputs && !isEmptyOutputMap(map)) this.ctx.state.outputs = markRaw(map)
  }

  openWorkspace(): void {
    this.ctx.state.dock.open = true
  }

  openOutput(file: OutputFile): void {
    this.ctx.state.dock.preview = file
    this.ctx.state.dock.open = true
  }

  closePreview(): void {
    this.ctx.state.dock.preview = null
  }

  closeDock(): void {
    this.ctx.state.dock.open = false
    this.ctx.state.dock.preview = null
  }

  // Opens a terminal in the default agent's workspace folder.
  async openTerminal(): Promise<void> {
    const { gateway, ports } = this.ctx
    try {
      const status = await gateway.status()
      // Replies are not checked at run time: a field of the wrong type reads as none.
      const raw: unknown = status?.heartbeat?.defaultAgentId
      const agentId = typeof raw === 'string' && raw !== '' ? raw : 'main'
      const files = await gateway.agentFilesList(agentId)
      const workspace: unknown = files?.workspace
      if (typeof workspace === 'string' && workspace !== '') {
        await ports.invoke('open_terminal', { path: workspace })
      }
    } catch (e) {
      console.warn('[chat] terminal failed', e)
    }
  }
}
