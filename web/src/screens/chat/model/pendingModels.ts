// The model picked for an agent's next conversation while none was open, kept in memory until
// the first message of that conversation switches its session to it.
import type { Invoke } from '@/bridge/typed'

export class PendingModels {
  private readonly byAgent = new Map<string, string>()

  get(agentId: string): string | null {
    return this.byAgent.get(agentId) ?? null
  }

  set(agentId: string, modelRef: string): void {
    this.byAgent.set(agentId, modelRef)
  }

  // Forgets the agent's model, unless another one was picked meanwhile.
  drop(agentId: string, modelRef: string): void {
    if (this.byAgent.get(agentId) === modelRef) this.byAgent.delete(agentId)
  }

  clear(): void {
    this.byAgent.clear()
  }
}

export const pendingModels = new PendingModels()

// Before the first message of a conversation: switches its session to the model picked for its
// agent, then forgets the pick. A failed switch keeps the pick and fails the caller.
export async function applyPendingModel(
  invoke: Invoke,
  conversationId: string,
  agentId: string,
  store: PendingModels = pendingModels,
): Promise<void> {
  const modelRef = store.get(agentId)
  if (modelRef === null) return
  await invoke('switch_session_model', { sessionKey: conversationId, modelRef })
  store.drop(agentId, modelRef)
}
