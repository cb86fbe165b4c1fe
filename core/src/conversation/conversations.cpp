/*
 * Reads and writes the rows of the conversations table in the local store. Upsert, rename, pin and
 * delete run in a transaction that also queues a sync row with a JSON payload, so the local change
 * and its queued copy stand or fall together. Archiving and setting the gateway session id change
 * the local row alone and queue nothing. Operations that are given string views copy them into the
 * lambda they hand to the store, so the work does not depend on the caller's text still being
 * there.
 */
#include "vel/conversation/conversations.hpp"

#include "vel/client/time.hpp"

namespace vel::conversation {
namespace {

using nlohmann::ordered_json;

// read_conversation_row is handed these rows as they are selected, so a change to the columns or
// their order has to be matched there.
constexpr std::string_view kSelectConversation =
    "SELECT id, title, created_at_ms, updated_at_ms, pinned, message_count, archived, gateway_session_id "
    "FROM conversations";

// Writes the payload and queues it; the caller's transaction holds both.
VoidResult enqueue_json(sqlite::Transaction& tx, std::string_view kind, const ordered_json& payload) {
  // A payload that cannot be written as text fails the caller's transaction body before anything
  // is queued.
  auto text = compact_json(payload);
  if (!text) return fail(text.error());
  return enqueue_sync_row(tx, kind, *text);
}

// Drops the count of changed rows, so an update that matched no row still counts as success.
VoidResult only_errors(const Result<std::int64_t>& changed) {
  if (!changed) return fail(changed.error());
  return {};
}

}  // namespace

StoreOp<std::vector<ConversationMeta>> query_conversations(const ConversationStore& store) {
  return store.run([](sqlite::Database& db) -> Result<std::vector<ConversationMeta>> {
    // Pinned rows come first whatever their age: one pinned and updated at 100 precedes an
    // unpinned one updated at 900.
    auto stmt = db.cached(std::string(kSelectConversation) + " ORDER BY pinned DESC, updated_at_ms DESC");
    if (!stmt) return fail(stmt.error());
    std::vector<ConversationMeta> out;
    auto walked = (*stmt)->each([&](sqlite::Statement& row) -> VoidResult {
      auto meta = read_conversation_row(row);
      // One unreadable row fails the whole list; no shortened list is returned.
      if (!meta) return fail(meta.error());
      out.push_back(std::move(*meta));
      return {};
    });
    if (!walked) return fail(walked.error());
    return out;
  });
}

StoreOp<std::optional<ConversationMeta>> conversation_by_id(const ConversationStore& store, std::string_view id) {
  return store.run([id = std::string(id)](sqlite::Database& db) -> Result<std::optional<ConversationMeta>> {
    auto stmt = db.cached(std::string(kSelectConversation) + " WHERE id = ?1");
    if (!stmt) return fail(stmt.error());
    if (auto bound = (*stmt)->bind_all(id); !bound) return fail(bound.error());
    auto row = (*stmt)->step();
    if (!row) return fail(row.error());
    // An unknown id is a successful empty answer, kept apart from a failed query.
    if (!*row) return std::optional<ConversationMeta>();
    auto meta = read_conversation_row(**stmt);
    if (!meta) return fail(meta.error());
    return std::optional(std::move(*meta));
  });
}

VoidStoreOp upsert_conversation_row(const ConversationStore& store, ConversationMeta meta) {
  // One reading, so a record made with both times at zero gets the same time in both.
  const std::int64_t now = now_ms();
  // Zero means "not set" for both times; any other value is stored as given.
  if (meta.created_at_ms == 0) meta.created_at_ms = now;
  if (meta.updated_at_ms == 0) meta.updated_at_ms = now;
  return store.transaction([meta = std::move(meta)](sqlite::Transaction& tx) -> VoidResult {
    // On conflict created_at_ms is left out of the update, so the time of the first insert stays.
    // COALESCE keeps a stored session id when the new record has none: stored "s1" with a null
    // stays "s1", while "s2" replaces it.
    auto upserted = tx.db().execute(
        "INSERT INTO conversations "
        "(id, title, created_at_ms, updated_at_ms, pinned, message_count, archived, gateway_session_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
        "ON CONFLICT(id) DO UPDATE SET "
        "title = excluded.title, "
        "updated_at_ms = excluded.updated_at_ms, "
        "pinned = excluded.pinned, "
        "message_count = excluded.message_count, "
        "archived = excluded.archived, "
        "gateway_session_id = COALESCE(excluded.gateway_session_id, conversations.gateway_session_id)",
        meta.id, meta.title, meta.created_at_ms, meta.updated_at_ms, meta.pinned ? 1 : 0,
        static_cast<std::int64_t>(meta.message_count), meta.archived ? 1 : 0, meta.gateway_session_id);
    if (!upserted) return fail(upserted.error());
    // The payload is built from the record passed in, not read back from the row, so values the
    // conflict clause kept are not reflected in it.
    return enqueue_json(tx, "upsert_conv", to_json(meta));
  });
}

VoidStoreOp rename_conversation_row(const ConversationStore& store, std::string_view id, std::string_view title) {
  return store.transaction([id = std::string(id), title = std::string(title)](sqlite::Transaction& tx) -> VoidResult {
    // Renaming also sets updated_at_ms, which moves the conversation up among those with the same
    // pin state.
    auto changed = tx.db().execute("UPDATE conversations SET title = ?2, updated_at_ms = ?3 WHERE id = ?1", id,
                                   title, now_ms());
    if (!changed) return fail(changed.error());
    ordered_json payload = ordered_json::object();
    payload["id"] = id;
    payload["title"] = title;
    return enqueue_json(tx, "rename_conv", payload);
  });
}

VoidStoreOp pin_conversation_row(const ConversationStore& store, std::string_view id, bool pinned) {
  return store.transaction([id = std::string(id), pinned](sqlite::Transaction& tx) -> VoidResult {
    // updated_at_ms is left alone, so unpinning puts the conversation back at its old place by
    // time.
    auto changed = tx.db().execute("UPDATE conversations SET pinned = ?2 WHERE id = ?1", id, pinned ? 1 : 0);
    if (!changed) return fail(changed.error());
    ordered_json payload = ordered_json::object();
    payload["id"] = id;
    payload["pinned"] = pinned;
    return enqueue_json(tx, "pin_conv", payload);
  });
}

VoidStoreOp archive_conversation_row(const ConversationStore& store, std::string_view id, bool archived) {
  return store.run([id = std::string(id), archived](sqlite::Database& db) -> VoidResult {
    return only_errors(db.execute("UPDATE conversations SET archived = ?2 WHERE id = ?1", id, archived ? 1 : 0));
  });
}

VoidStoreOp delete_conversation_row(const ConversationStore& store, std::string_view id) {
  return store.transaction([id = std::string(id)](sqlite::Transaction& tx) -> VoidResult {
    // Deleting an id that is already gone is no error, and the deletion is still queued.
    auto deleted = tx.db().execute("DELETE FROM conversations WHERE id = ?1", id);
    if (!deleted) return fail(deleted.error());
    ordered_json payload = ordered_json::object();
    payload["id"] = id;
    return enqueue_json(tx, "delete_conv", payload);
  });
}

StoreOp<std::optional<std::string>> query_gateway_session_id(const ConversationStore& store, std::string_view id) {
  return store.run([id = std::string(id)](sqlite::Database& db) -> Result<std::optional<std::string>> {
    auto stmt = db.prepare("SELECT gateway_session_id FROM conversations WHERE id = ?1");
    if (!stmt) return fail(stmt.error());
    if (auto bound = stmt->bind_all(id); !bound) return fail(bound.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    // A missing conversation and one with a NULL session id both come back as none; callers cannot
    // tell them apart.
    if (!*row) return std::optional<std::string>();
    return stmt->column_optional_text(0);
  });
}

VoidStoreOp set_gateway_session_id_row(const ConversationStore& store, std::string_view id,
                                       std::string_view gateway_session_id) {
  // Replaces whatever id is stored, unlike the upsert, which never clears one. An unknown
  // conversation id changes nothing and still succeeds.
  return store.run([id = std::string(id), sid = std::string(gateway_session_id)](sqlite::Database& db) -> VoidResult {
    return only_errors(db.execute("UPDATE conversations SET gateway_session_id = ?2 WHERE id = ?1", id, sid));
  });
}

}  // namespace vel::conversation
