// list_conversations_page over a list a test holds, answered as the native side answers it: the
// list's order (pinned first, then the newest, then the id), the key of a page's last row when
// more follow, the list's mark (count, sum of the times, number pinned) and a write mark that
// moves with any change of the list.
import type { ConversationListKey, ConversationMeta, ConversationPage } from '@/bridge'

function compare(a: ConversationMeta, b: ConversationMeta): number {
  return Number(b.pinned) - Number(a.pinned) || b.updated_at_ms - a.updated_at_ms || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
}

const keyOf = (m: ConversationMeta): ConversationListKey => ({ pinned: m.pinned, updatedAtMs: m.updated_at_ms, id: m.id })

export function listMark(list: readonly ConversationMeta[]): string {
  let sum = 0
  let pinned = 0
  for (const m of list) {
    sum += m.updated_at_ms
    if (m.pinned) pinned++
  }
  return `${list.length}:${sum}:${pinned}`
}

export function pageOf(
  list: readonly ConversationMeta[],
  args: { limit: number; after?: ConversationListKey | null },
): ConversationPage {
  const sorted = [...list].sort(compare)
  const after = args.after
  const start = after
    ? sorted.findIndex((m) => compare(m, { ...m, pinned: after.pinned, updated_at_ms: after.updatedAtMs, id: after.id }) > 0)
    : 0
  const from = start < 0 ? sorted.length : start
  const conversations = sorted.slice(from, from + args.limit)
  const more = from + args.limit < sorted.length && conversations.length > 0
  return {
    conversations,
    next: more ? keyOf(conversations[conversations.length - 1]) : null,
    mark: listMark(list),
    changes: JSON.stringify(sorted),
  }
}
