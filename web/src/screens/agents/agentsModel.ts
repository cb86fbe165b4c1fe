// The agents page (also Settings › Persona): the gateway's agents (`agents.list`), a new agent
// made from a display name, renaming and deleting, and the four persona files of the agent
// expanded. The page draws `state`, `caches`, `form`, `rename` and `ops`; everything outside it
// comes through `AgentsPorts`.
//
// Each change of the agent set (and each save of IDENTITY.md) raises the agents store's version
// once, so that the chat view and the sidebar read the agents again. Bad input loses nothing: a
// reserved or taken name keeps the form as typed, a failed save keeps the file's text, and an
// agent with unsaved files is not read again over them. Leaving the page drops the edits.
import { reactive } from 'vue'
import { gatewayMethods } from '@/bridge/gateway'
import type { AgentFileReply, AgentIdentityReply, AgentsListReply, GatewayAgent } from '@/bridge/gatewayMethodMap'
import type { Invoke } from '@/bridge/typed'
import { createAgent } from '@/config/createAgent'
import { configFailureText } from '@/config/guardedWrite'
import { configPorts, type ConfigPorts } from '@/config/ports'
import { agentDisplayName } from '@/logic/agents'
import { Newest } from '@/logic/newest'
import { agentsChanged } from '@/stores/agents'
import {
  IDENTITY_FILE,
  MAIN_AGENT,
  PERSONA_FILES,
  agentIdFromName,
  createFailureText,
  duplicateText,
  isDuplicate,
  isReservedName,
  reservedText,
  type PersonaFile,
} from './agentRules'

export interface AgentsPorts extends ConfigPorts {
  agentsList(): Promise<AgentsListReply>
  identityGet(agentId: string): Promise<AgentIdentityReply>
  fileGet(agentId: string, name: string): Promise<AgentFileReply>
  fileSet(agentId: string, name: string, content: string): Promise<unknown>
  update(agentId: string, name: string): Promise<unknown>
  // Deletes the agent with its workspace files.
  remove(agentId: string): Promise<unknown>
  // A random UUID (its first 8 hex digits make the id of a name with no letters to spell one).
  uuid(): string
}

function randomUuid(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  const bytes = crypto.getRandomValues(new Uint8Array(16))
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('')
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`
}

export function agentsPorts(invoke: Invoke): AgentsPorts {
  const gateway = gatewayMethods(invoke)
  return {
    ...configPorts(invoke),
    agentsList: () => gateway.agentsList(),
    identityGet: (agentId) => gateway.agentIdentityGet(agentId),
    fileGet: (agentId, name) => gateway.agentFileGet(agentId, name),
    fileSet: (agentId, name, content) => gateway.agentFileSet(agentId, name, content),
    update: (agentId, name) => gateway.agentsUpdate(agentId, name),
    remove: (agentId) => gateway.agentsDelete(agentId, true),
    uuid: randomUuid,
  }
}

export interface FileState {
  content: string
  // As last read or saved.
  original: string
  // Read once: only then is it shown for editing.
  loaded: boolean
  // The gateway says the file does not exist yet.
  missing: boolean
  loading: boolean
  saving: boolean
  error: string | null
}

export interface AgentCache {
  // The `agent.identity.get` answer, or none when it failed.
  identity: AgentIdentityReply | null
  files: Record<PersonaFile, FileState>
}

export interface AgentsState {
  loading: boolean
  // The list has been read once (or failed once).
  loaded: boolean
  loadError: string | null
  agents: GatewayAgent[]
  defaultId: string
  mainKey: string
  // The agent whose files are shown.
  expanded: string | null
  // The last rename or delete that failed.
  error: string | null
}

export interface NewAgentForm {
  name: string
  emoji: string
  workspace: string
  creating: boolean
  error: string | null
}

export interface RenameState {
  // The agent whose name is a field; none while no rename is open.
  id: string | null
  text: string
  // The name the field opened with: the field holds typed text while `text` differs.
  opened: string
  // The agent whose Rename was refused because the field open holds typed text.
  refused: string | null
}

const closedRename = (): RenameState => ({ id: null, text: '', opened: '', refused: null })

// The rename field holds text the user typed (and would lose if another field took its place).
export function renameChanged(rename: RenameState): boolean {
  return rename.id !== null && rename.text !== rename.opened
}

export interface OpsState {
  running: { kind: 'rename' | 'delete'; id: string } | null
  // The agent whose delete button asks for the second click.
  armed: string | null
}

const emptyFile = (): FileState => ({
  content: '',
  original: '',
  loaded: false,
  missing: false,
  loading: false,
  saving: false,
  error: null,
})

const text = (value: unknown): string => (typeof value === 'string' ? value : '')

export function isUnsaved(file: FileState): boolean {
  return file.loaded && file.content !== file.original
}

export function createAgentsPage(ports: AgentsPorts) {
  const state = reactive<AgentsState>({
    loading: false,
    loaded: false,
    loadError: null,
    agents: [],
    defaultId: '',
    mainKey: MAIN_AGENT,
    expanded: null,
    error: null,
  })
  const caches = reactive<Record<string, AgentCache>>({})
  const form = reactive<NewAgentForm>({ name: '', emoji: '', workspace: '', creating: false, error: null })
  const rename = reactive<RenameState>(closedRename())
  const ops = reactive<OpsState>({ running: null, armed: null })
  const lists = new Newest()
  const fileLoads = new Newest()
  let disposed = false

  function cacheOf(id: string): AgentCache {
    let cache = caches[id]
    if (!cache) {
      caches[id] = {
        identity: null,
        files: Object.fromEntries(PERSONA_FILES.map((name) => [name, emptyFile()])) as Record<PersonaFile, FileState>,
      }
      cache = caches[id]!
    }
    return cache
  }

  function unsavedCount(id: string): number {
    const cache = caches[id]
    return cache ? PERSONA_FILES.filter((name) => isUnsaved(cache.files[name])).length : 0
  }

  // ---- the list -------------------------------------------------------------------------------

  async function load(): Promise<void> {
    const current = lists.take()
    state.loading = true
    let expand: string | null = null
    try {
      const reply = await ports.agentsList()
      if (!current() || disposed) return
      const agents = Array.isArray(reply?.agents) ? reply.agents.filter((a) => typeof a?.id === 'string' && a.id !== '') : []
      const ids = new Set(agents.map((a) => a.id))
      state.agents = agents
      state.defaultId = text(reply.defaultId)
      state.mainKey = text(reply.mainKey).trim() || MAIN_AGENT
      state.loadError = null
      for (const id of Object.keys(caches)) if (!ids.has(id)) delete caches[id]
      if (rename.id !== null && !ids.has(rename.id)) Object.assign(rename, closedRename())
      if (rename.refused !== null && !ids.has(rename.refused)) rename.refused = null
      if (ops.armed !== null && !ids.has(ops.armed)) ops.armed = null
      if (state.expanded === null || !ids.has(state.expanded)) {
        state.expanded = ids.has(state.defaultId) ? state.defaultId : (agents[0]?.id ?? null)
      }
      expand = state.expanded
    } catch (e) {
      // the list stays as it was
      if (current() && !disposed) state.loadError = configFailureText(e)
    } finally {
      if (current() && !disposed) {
        state.loading = false
        state.loaded = true
      }
    }
    if (expand !== null && unsavedCount(expand) === 0) await loadFiles(expand)
  }

  // ---- the persona files ----------------------------------------------------------------------

  // Reads the identity, then the four files together; only the newest load writes what it read.
  async function loadFiles(id: string): Promise<void> {
    const current = fileLoads.take()
    const cache = cacheOf(id)
    for (const name of PERSONA_FILES) Object.assign(cache.files[name], { loading: true, error: null })
    let identity: AgentIdentityReply | null
    try {
      identity = await ports.identityGet(id)
    } catch {
      identity = null
    }
    if (!current() || disposed) return
    cache.identity = identity
    await Promise.all(
      PERSONA_FILES.map(async (name) => {
        const file = cache.files[name]
        try {
          const reply = await ports.fileGet(id, name)
          if (!current() || disposed) return
          const content = text(reply?.file?.content)
          Object.assign(file, { content, original: content, missing: reply?.file?.missing === true, loaded: true, loading: false, error: null })
        } catch (e) {
          if (current() && !disposed) Object.assign(file, { loading: false, error: configFailureText(e) })
        }
      }),
    )
  }

  // Shows the agent's files, read again unless some of them are unsaved; the agent shown closes.
  async function toggle(id: string): Promise<void> {
    if (state.expanded === id) {
      state.expanded = null
      return
    }
    state.expanded = id
    if (unsavedCount(id) === 0) await loadFiles(id)
  }

  async function saveFile(id: string, name: PersonaFile): Promise<void> {
    const file = caches[id]?.files[name]
    if (!file || file.saving || !isUnsaved(file)) return
    const content = file.content
    file.saving = true
    file.error = null
    try {
      await ports.fileSet(id, name, content)
      file.original = content
      file.missing = false
      if (name === IDENTITY_FILE) agentsChanged()
    } catch (e) {
      file.error = configFailureText(e)
    } finally {
      file.saving = false
    }
  }

  // ---- a new agent ----------------------------------------------------------------------------

  async function create(): Promise<void> {
    const name = form.name.trim()
    if (form.creating || name === '' || disposed) return
    form.error = null
    const id = agentIdFromName(name, ports.uuid)
    if (isReservedName(name, state.mainKey)) {
      form.error = reservedText(name)
      return
    }
    if (isDuplicate(name, id, state.agents)) {
      form.error = duplicateText(name)
      return
    }
    form.creating = true
    // Once the gateway made the agent, a later failure still changed the agent set.
    let created = false
    const creating: ConfigPorts = {
      ...ports,
      agentsCreate: async (params) => {
        const reply = await ports.agentsCreate(params)
        created = true
        return reply
      },
    }
    try {
      const reply = await createAgent(creating, { name: id, workspace: form.workspace.trim() || `~/${id}`, emoji: form.emoji.trim() })
      // The gateway's id, which may differ from the one asked for.
      await ports.update(reply.agentId, name)
      Object.assign(form, { name: '', emoji: '', workspace: '' })
      agentsChanged()
      state.expanded = reply.agentId
      if (!disposed) await load()
    } catch (e) {
      form.error = createFailureText(e, name)
      if (created) {
        agentsChanged()
        if (!disposed) await load()
      }
    } finally {
      form.creating = false
    }
  }

  // ---- rename and delete ----------------------------------------------------------------------

  async function runOp(kind: 'rename' | 'delete', id: string, work: () => Promise<void>): Promise<void> {
    ops.running = { kind, id }
    state.error = null
    try {
      await work()
      agentsChanged()
      if (!disposed) await load()
    } catch (e) {
      if (!disposed) state.error = configFailureText(e)
    } finally {
      ops.running = null
    }
  }

  // One rename field is open at a time. Rename on another agent replaces a field left as it was
  // opened; a field with typed text stays, and the refused row says to save or cancel it first.
  function startRename(id: string): void {
    const agent = state.agents.find((a) => a.id === id)
    if (!agent || ops.running !== null) return
    if (rename.id !== id && renameChanged(rename)) {
      rename.refused = id
      return
    }
    const name = agentDisplayName(agent)
    Object.assign(rename, { id, text: name, opened: name, refused: null })
    ops.armed = null
  }

  function cancelRename(): void {
    if (ops.running?.kind === 'rename') return
    Object.assign(rename, closedRename())
  }

  async function saveRename(): Promise<void> {
    const id = rename.id
    const name = rename.text.trim()
    if (id === null || name === '' || ops.running !== null || disposed) return
    await runOp('rename', id, async () => {
      await ports.update(id, name)
      Object.assign(rename, closedRename())
    })
  }

  // The first click asks again; the second deletes the agent with its files.
  async function remove(id: string): Promise<void> {
    if (ops.running !== null || id === state.defaultId || disposed) return
    if (ops.armed !== id) {
      ops.armed = id
      return
    }
    ops.armed = null
    await runOp('delete', id, async () => {
      await ports.remove(id)
      if (state.expanded === id) state.expanded = null
      delete caches[id]
    })
  }

  function dispose(): void {
    disposed = true
    lists.invalidate()
    fileLoads.invalidate()
  }

  return {
    state,
    caches,
    form,
    rename,
    ops,
    unsavedCount,
    load,
    loadFiles,
    toggle,
    saveFile,
    create,
    startRename,
    cancelRename,
    saveRename,
    remove,
    dispose,
  }
}

export type AgentsPage = ReturnType<typeof createAgentsPage>
