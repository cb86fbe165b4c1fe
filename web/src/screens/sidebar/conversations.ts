// The chat view's conversation list as plain objects, for the rules that walk all of it.
// Reading thousands of entries through the store's proxies would track every field of every
// entry (tens of milliseconds per field on 10,000 entries) and wrap each entry in a proxy; this
// depends on the list as a whole instead: replacing the list or an entry of it, adding,
// removing or re-sorting recompute, while a field written in place on an entry redraws only
// the rows that show it.
import { toRaw } from 'vue'
import { conversationsStore, type ConversationEntry } from '@/stores/conversations'

export function conversationList(): ConversationEntry[] {
  const list = conversationsStore.items
  // A search through the store's array depends on all of it without wrapping its entries.
  list.includes(undefined as unknown as ConversationEntry)
  // A copy, so that a change in place still gives a new value.
  return toRaw(list).slice()
}
