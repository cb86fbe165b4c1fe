/*
 * Opens the conversation database as a store, and appends sync_queue rows inside a transaction the
 * caller already holds.
 */
#include "vel/conversation/store.hpp"

#include "vel/client/time.hpp"
#include "vel/conversation/schema.hpp"

namespace vel::conversation {

Result<ConversationStore> open_conversation_store(const std::filesystem::path& data_dir) {
  auto db = open_conversation_database(data_dir);
  if (!db) return fail(db.error());
  return ConversationStore(std::move(*db));
}

VoidResult enqueue_sync_row(sqlite::Transaction& tx, std::string_view kind, std::string_view payload_json) {
  // Written through the caller's transaction, so the queued row is committed or rolled back
  // together with the caller's other writes.
  auto inserted = tx.db().execute_cached("INSERT INTO sync_queue (kind, payload_json, created_at_ms) VALUES (?1, ?2, ?3)",
                                  kind, payload_json, now_ms());
  if (!inserted) return fail(inserted.error());
  return {};
}

}  // namespace vel::conversation
