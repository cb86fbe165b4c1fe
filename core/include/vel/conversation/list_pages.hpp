#pragma once

// The conversation list read a page at a time, in the sidebar's order: pinned first, then the
// newest updated_at_ms, then the id (so that rows of the same time still have one order). A page
// ends with the key of its last row; the next page starts after that key, so a page never
// repeats or skips a row that stayed where it was.
//
// Rows can move while a reader goes through the pages (a conversation updated or pinned jumps
// ahead of the key, one created lands in front, one deleted leaves a gap). Each page therefore
// carries the list's mark: the count of conversations, the sum of their updated_at_ms and the
// number pinned, read under the same lock as the page. A reader whose first and last marks
// differ read a list that changed under it, and reads it again.
//
// Each page also carries the store's write mark: it changes with every row the program writes
// (any table, through its one connection) and with every commit another connection makes to the
// file. A reader that keeps a copy of the list asks for an empty page now and then and reads the
// list again only when the write mark moved.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "vel/conversation/conversations.hpp"

namespace vel::conversation {

// Where a page starts: after the row with this key.
struct ListCursor {
  bool pinned = false;
  std::int64_t updated_at_ms = 0;
  std::string id;

  bool operator==(const ListCursor&) const = default;
};

struct ConversationPage {
  std::vector<ConversationMeta> conversations;
  std::optional<ListCursor> next;  // none on the last page
  std::string mark;
  std::string changes;  // the store's write mark

  bool operator==(const ConversationPage&) const = default;
};

// At most `limit` conversations after `after` (from the first when none). A limit of 0 gives an
// empty page whose `next` is `after`.
StoreOp<ConversationPage> query_conversation_page(const ConversationStore& store, std::optional<ListCursor> after,
                                                  std::uint32_t limit);

std::ostream& operator<<(std::ostream& os, const ListCursor& c);

}  // namespace vel::conversation
