// A new conversation is named after its first messages: the user's messages shown so far and
// the one just sent, while the conversation has no more than two messages.
import type { Invoke } from '@/bridge/typed'
import { conversationsStore, findConversation, listChanges, patchConversation } from '@/stores/conversations'
import { titleFromTexts } from './rules'
import type { Bubble } from './transcript'

export async function applyTitle(invoke: Invoke, transcript: readonly Bubble[], id: string, text: string): Promise<void> {
  const entry = findConversation(id)
  if (!entry || entry.messageCount > 2) return
  const texts: string[] = []
  if (conversationsStore.activeId === id) for (const b of transcript) if (b.role === 'user') texts.push(b.raw)
  texts.push(text)
  const title = titleFromTexts(entry.title, texts)
  if (title === null) return
  try {
    await listChanges.run(() => invoke('rename_conversation', { id, title }))
    patchConversation(id, () => ({ title }))
  } catch (e) {
    console.warn('[chat] title failed', e)
  }
}
