// The conversation list and the agents as the chat changes and reads them: a conversation
// created for a first message, one more message counted, the agents read from the gateway, and
// the old archive list of earlier versions moved into the conversations.
import type { GatewayMethods } from '@/bridge/gateway'
import type { Invoke } from '@/bridge/typed'
import { Newest } from '@/logic/newest'
import { readText, removeStored } from '@/logic/storage'
import { setAgents } from '@/stores/agents'
import {
  addCreatedConversation,
  agentForNewChat,
  chooseDefaultAgent,
  conversationsStore,
  listChanges,
  patchConversation,
  setConversations,
} from '@/stores/conversations'
import { conversationsLoaded, readAllConversations } from '@/stores/conversationPages'

// Creates a conversation for the agent a new chat goes to and opens it; returns its id.
export async function createConversation(invoke: Invoke): Promise<string> {
  const agentId = agentForNewChat()
  const meta = await listChanges.run(() => invoke('create_conversation', { title: null, agentId }))
  return addCreatedConversation(meta).id
}

// One more message in a conversation, at `now`.
export function countMessage(id: string, now: number): void {
  patchConversation(id, (e) => ({ messageCount: e.messageCount + 1, updatedAtMs: now }))
}

// Archives the conversations named by the stored list of earlier versions, then drops it.
export async function migrateLegacyArchive(invoke: Invoke): Promise<void> {
  const text = readText('tasks.archived')
  if (text === null) return
  // The ids are matched against the whole list, not only the pages in so far.
  await conversationsLoaded()
  try {
    const ids: unknown = JSON.parse(text)
    if (!Array.isArray(ids)) return
    const known = new Set(conversationsStore.items.map((c) => c.id))
    let archived = 0
    for (const id of ids) {
      if (typeof id !== 'string' || !known.has(id)) continue
      await invoke('archive_conversation', { id, archived: true })
      archived++
    }
    removeStored('tasks.archived')
    if (archived > 0) setConversations(await readAllConversations(invoke))
  } catch (e) {
    console.debug('[chat] legacy archive list left in place', e)
  }
}

// Reads the gateway's agents; only the newest read counts.
export class AgentsReader {
  private readonly newest = new Newest()

  constructor(private readonly gateway: GatewayMethods) {}

  async read(): Promise<void> {
    const current = this.newest.take()
    try {
      const reply = await this.gateway.agentsList()
      if (!current()) return
      setAgents(reply)
      chooseDefaultAgent(true)
    } catch (e) {
      console.debug('[chat] agents.list failed', e)
    }
  }
}
