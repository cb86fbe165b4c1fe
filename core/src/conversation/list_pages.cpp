/*
 * Reads the conversation list in pages, each resuming just after the last row of the one before
 * instead of at an offset, so rows added or removed earlier in the order do not shift it. The
 * query and the cursor depend on one fixed sort order. Each page also carries two short strings,
 * read in the same store job ahead of the rows: one sums up the table's content, the other moves
 * with writes.
 */
#include "vel/conversation/list_pages.hpp"

#include <fmt/format.h>

namespace vel::conversation {
namespace {

constexpr std::string_view kColumns =
    "SELECT id, title, created_at_ms, updated_at_ms, pinned, message_count, archived, gateway_session_id "
    "FROM conversations";
// The id breaks ties, so no two rows share a place and a key names one exact position. The
// condition below must follow these directions: after key (0, 500, "b") come (0, 500, "c") and (0,
// 400, "a"), but not (1, 100, "a"). The text ends in a bare "?" for the caller to number.
constexpr std::string_view kOrder = " ORDER BY pinned DESC, updated_at_ms DESC, id ASC LIMIT ?";
// Rows after the key (?1 pinned, ?2 updated_at_ms, ?3 id) in the order above.
constexpr std::string_view kAfter =
    " WHERE pinned < ?1 OR (pinned = ?1 AND (updated_at_ms < ?2 OR (updated_at_ms = ?2 AND id > ?3)))";

// Two rows updated at 100 and 250, one of them pinned, give "2:350:1". A sum over no rows is NULL,
// so coalesce makes an empty table "0:0:0".
Result<std::string> list_mark(sqlite::Database& db) {
  auto stmt = db.cached(
      "SELECT count(*), coalesce(sum(updated_at_ms), 0), coalesce(sum(pinned != 0), 0) FROM conversations");
  if (!stmt) return fail(stmt.error());
  auto row = (*stmt)->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(CoreError::storage("the list's mark read no row"));
  auto& s = **stmt;
  return fmt::format("{}:{}:{}", s.column_int64(0), s.column_int64(1), s.column_int64(2));
}

// The connection's count of rows written since it opened, and the file's data version, which
// moves when another connection commits.
Result<std::string> write_mark(sqlite::Database& db) {
  auto changes = db.cached("SELECT total_changes()");
  if (!changes) return fail(changes.error());
  auto row = (*changes)->step();
  if (!row) return fail(row.error());
  const std::int64_t written = *row ? (*changes)->column_int64(0) : 0;
  auto version = db.cached("PRAGMA data_version");
  if (!version) return fail(version.error());
  row = (*version)->step();
  if (!row) return fail(row.error());
  const std::int64_t data_version = *row ? (*version)->column_int64(0) : 0;
  return fmt::format("{}:{}", written, data_version);
}

ListCursor key_of(const ConversationMeta& m) { return ListCursor{m.pinned, m.updated_at_ms, m.id}; }

}  // namespace

StoreOp<ConversationPage> query_conversation_page(const ConversationStore& store, std::optional<ListCursor> after,
                                                  std::uint32_t limit) {
  return store.run([after = std::move(after), limit](sqlite::Database& db) -> Result<ConversationPage> {
    ConversationPage page;
    auto mark = list_mark(db);
    if (!mark) return fail(mark.error());
    page.mark = std::move(*mark);
    auto changes = write_mark(db);
    if (!changes) return fail(changes.error());
    page.changes = std::move(*changes);
    // Only the marks are wanted. The cursor goes back unchanged, and the back() below never meets
    // an empty page.
    if (limit == 0) {
      page.next = after;
      return page;
    }

    // One row more than asked tells whether another page follows.
    const std::int64_t wanted = static_cast<std::int64_t>(limit) + 1;
    auto stmt = db.cached(after ? fmt::format("{}{}{}", kColumns, kAfter, fmt::format("{}4", kOrder))
                                : fmt::format("{}{}1", kColumns, kOrder));
    if (!stmt) return fail(stmt.error());
    VoidResult bound = after ? (*stmt)->bind_all(std::int64_t{after->pinned ? 1 : 0}, after->updated_at_ms, after->id,
                                                 wanted)
                             : (*stmt)->bind_all(wanted);
    if (!bound) return fail(bound.error());
    bool more = false;
    auto walked = (*stmt)->each([&](sqlite::Statement& row) -> VoidResult {
      if (page.conversations.size() == limit) {
        more = true;
        return {};
      }
      auto meta = read_conversation_row(row);
      if (!meta) return fail(meta.error());
      page.conversations.push_back(std::move(*meta));
      return {};
    });
    if (!walked) return fail(walked.error());
    // The key is the last row returned, not the extra one: the condition is strict, so naming the
    // extra row would skip it.
    if (more) page.next = key_of(page.conversations.back());
    return page;
  });
}

std::ostream& operator<<(std::ostream& os, const ListCursor& c) {
  return os << "{pinned " << c.pinned << ", updated " << c.updated_at_ms << ", id " << c.id << "}";
}

}  // namespace vel::conversation
