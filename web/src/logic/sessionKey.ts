// The gateway session key of a conversation: its id when that is already a key (or empty),
// else "agent:<agent>:<id>", all lower case.
export function sessionKeyOf(conversationId: string, agentId: string | null | undefined): string {
  const id = conversationId.trim().toLowerCase()
  if (id === '' || id.startsWith('agent:')) return id
  const agent = (agentId ?? '').trim() === '' ? 'main' : (agentId ?? '').trim().toLowerCase()
  return `agent:${agent}:${id}`
}
