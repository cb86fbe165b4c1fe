// The workspace panel's state and operations: the agent's workspace files through the gateway's
// `agents.files.*` methods, one open file with its edits, and saving it back.
import { reactive } from 'vue'
import { gatewayMethods, type GatewayMethods } from '@/bridge/gateway'
import type { StatusReply } from '@/bridge/gatewayMethodMap'
import type { Invoke } from '@/bridge/typed'
import { failureText } from '@/i18n'
import type { WorkspaceFile } from './fileFormats'
import { initialFileMode, offersPreviewSwitch, workspaceAgentId, type FileMode } from './openFile'
import { Newest } from '@/logic/newest'

export interface OpenWorkspaceFile {
  name: string
  text: string
  // The text as loaded or last saved: the file is unsaved while `text` differs from it.
  loaded: string
  missing: boolean
  loading: boolean
  saving: boolean
  error: string
  mode: FileMode
}

function listedFiles(reply: unknown): WorkspaceFile[] {
  const files = (reply as { files?: unknown } | null)?.files
  if (!Array.isArray(files)) return []
  const out: WorkspaceFile[] = []
  for (const f of files as Record<string, unknown>[]) {
    if (!f || typeof f !== 'object' || typeof f.name !== 'string' || f.name === '') continue
    const file: WorkspaceFile = { name: f.name, missing: f.missing === true }
    if (typeof f.size === 'number' && Number.isFinite(f.size)) file.size = f.size
    if (typeof f.updatedAtMs === 'number' && Number.isFinite(f.updatedAtMs)) file.updatedAtMs = f.updatedAtMs
    out.push(file)
  }
  return out
}

export function isUnsaved(file: OpenWorkspaceFile): boolean {
  return file.text !== file.loaded
}

export class WorkspaceModel {
  readonly state = reactive({
    agentId: '',
    folder: '',
    files: [] as WorkspaceFile[],
    loading: false,
    error: '',
    open: null as OpenWorkspaceFile | null,
  })

  private readonly listRequest = new Newest()
  private readonly openRequest = new Newest()
  private readonly gateway: GatewayMethods

  constructor(private readonly invoke: Invoke) {
    this.gateway = gatewayMethods(invoke)
  }

  // Reads the list of the agent's workspace: the selected agent, else the gateway's default one.
  async load(selectedAgentId: string): Promise<void> {
    const current = this.listRequest.take()
    const s = this.state
    s.loading = true
    s.error = ''
    try {
      let status: StatusReply | undefined
      if (selectedAgentId.trim() === '') {
        status = await this.gateway.status().catch((e) => {
          console.debug('[workspace] status unavailable', e)
          return undefined
        })
      }
      const agentId = workspaceAgentId(selectedAgentId, status)
      if (!current()) return
      s.agentId = agentId
      const reply = await this.gateway.agentFilesList(agentId)
      if (!current()) return
      // Replies are not checked at run time: a field of the wrong type reads as none.
      const workspace: unknown = reply?.workspace
      s.folder = typeof workspace === 'string' ? workspace : ''
      s.files = listedFiles(reply)
    } catch (e) {
      if (current()) s.error = failureText(e)
    } finally {
      if (current()) s.loading = false
    }
  }

  // The list again, for the agent already shown.
  refresh(): Promise<void> {
    return this.load(this.state.agentId)
  }

  async openFolder(): Promise<void> {
    if (!this.state.folder) return
    try {
      await this.invoke('open_path', { path: this.state.folder })
    } catch (e) {
      this.state.error = failureText(e)
    }
  }

  // Opens a file of the list; a file opened after it takes its place, and its answer alone shows.
  async openFile(name: string): Promise<void> {
    const current = this.openRequest.take()
    const file: OpenWorkspaceFile = reactive({
      name,
      text: '',
      loaded: '',
      missing: false,
      loading: true,
      saving: false,
      error: '',
      mode: 'edit' as FileMode,
    })
    this.state.open = file
    try {
      const reply = await this.gateway.agentFileGet(this.state.agentId, name)
      if (!current()) return
      const got = reply?.file
      const content = typeof got?.content === 'string' ? got.content : ''
      file.text = content
      file.loaded = content
      file.missing = got?.missing === true
      file.mode = initialFileMode(name, file.missing)
    } catch (e) {
      if (current()) file.error = failureText(e)
    } finally {
      if (current()) file.loading = false
    }
  }

  // Back to the list; unsaved text is dropped.
  back(): void {
    this.openRequest.invalidate()
    this.state.open = null
  }

  toggleMode(): void {
    const file = this.state.open
    if (!file || !offersPreviewSwitch(file.name, file.missing)) return
    file.mode = file.mode === 'edit' ? 'preview' : 'edit'
  }

  canSave(): boolean {
    const file = this.state.open
    return !!file && isUnsaved(file) && !file.saving && !file.loading
  }

  async save(): Promise<void> {
    const file = this.state.open
    if (!file || !this.canSave()) return
    const text = file.text
    file.saving = true
    file.error = ''
    try {
      await this.gateway.agentFileSet(this.state.agentId, file.name, text)
      file.loaded = text
      file.missing = false
      void this.refresh()
    } catch (e) {
      file.error = failureText(e)
    } finally {
      file.saving = false
    }
  }
}
